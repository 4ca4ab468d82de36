#!/usr/bin/env bash
# GET /api/v1/find against pgbench running the same statements on the same database, on a copy
# of the shared rig's seeded database (50,000 things) with the find migration applied, so the
# rig's own database keeps its shape:
#   64 connections: find's rate as a share of pgbench's (wrk -t4 -c64 / pgbench -c64 -j4)
#   one connection: find's p50 latency, beside pgbench's mean latency
# for a word (the common path: one statement for the hits, one for the paths) and a typing
# mistake (the hits found by containing are too few, so the resembling statement runs in its
# transaction too).
#
#   bench/find.sh     (RIG defaults to ../shared/bench; D=10s; waits for the bench lock)
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
port=${PORT:-$(bench_free_port)}
D=${D:-10s}

bench_build cubbyhold
bench_rig_env
copy=${PGDATABASE}_find
bench_on_exit 'bench_su_psql -d postgres -c "DROP DATABASE IF EXISTS $copy WITH (FORCE)" || true'
bench_su_psql -d postgres -c "DROP DATABASE IF EXISTS $copy" \
  -c "CREATE DATABASE $copy TEMPLATE $PGDATABASE OWNER $PGUSER"
export PGDATABASE=$copy
bench/rig_schema.sh
psql -Xq -c "ANALYZE thing" -c "ANALYZE place" -c "ANALYZE tag"

bench_tree find
bench_env "$tree/.env" -BASIC_AUTH_USER -BASIC_AUTH_PASSWORD
bench_start "$bench_release"

base=http://127.0.0.1:$port
token=$(curl -s -H 'Content-Type: application/json' -d '{"username":"bench","password":"bench-password"}' \
  "$base/api/v1/auth/login" | sed 's/.*"token":"\([^"]*\)".*/\1/')
case $token in *"{"* | "") echo "find.sh: login failed: $token" >&2; exit 1 ;; esac
auth="Authorization: Bearer $token"

# The statements exactly as the repository sends them, read from its source.
statement() {
  /usr/bin/python3 - "$1" <<'PY'
import re, sys
src = open("internal/repositories/find.cpp").read()
block = re.search(r"constexpr std::string_view %s =(.*?);\n" % sys.argv[1], src, re.S).group(1)
print("".join(re.findall(r'"((?:[^"\\]|\\.)*)"', block)).replace('\\"', '"').replace("\\\\", "\\"))
PY
}
containing=$(statement kFindContaining)
resembling=$(statement kFindResembling)
resemblance=$(statement kSetResemblance)
places=$(statement kPlacesUpwards)
# pgbench scripts of the same statements, with :q, :n and :ids bound as parameters as the
# service binds $1, $2 and the array of holders.
bind() { sed 's/\$1/:q/g; s/\$2/:n/g'; }
{
  echo "$containing;" | bind
  echo "${places//\$1/:ids};"
} >"$tree/word.sql"
# For a typing mistake the service finds too few containing texts first, then resembling ones.
{
  echo "$containing;" | bind
  echo "BEGIN;"
  echo "$resemblance;"
  echo "$resembling;" | bind
  echo "COMMIT;"
  echo "${places//\$1/:ids};"
} >"$tree/typo.sql"

# The holders of the hits, as the service asks for their places.
holders() {
  curl -s -H "$auth" "$base/api/v1/find?q=$1" | /usr/bin/python3 -c '
import json, sys
body = json.load(sys.stdin)
if "hits" not in body:
    sys.exit("find.sh: the find route answered %s" % body)
hits = body["hits"]
print("{" + ",".join(str(h["path"][-1]["id"]) for h in hits if h["path"]) + "}")'
}

p50() { grep -E '^ +50%' | awk '{print $2}'; }
p99() { grep -E '^ +99%' | awk '{print $2}'; }
rate() { grep 'Requests/sec' | awk '{print $2}'; }
pgb() {  # script q ids clients
  pgbench -n -M prepared -c"$4" -j"$(($4 < 4 ? $4 : 4))" -T"${D%s}" -D q="$2" -D n=20 -D ids="$3" \
    -f "$1" 2>/dev/null | awk '/^tps = /{tps=$3} /^latency average/{lat=$4} END{print tps, lat}'
}

for q in lamp lapm; do
  script=$tree/word.sql
  [ "$q" = lapm ] && script=$tree/typo.sql
  ids=$(holders "$q")
  curl -s -o /dev/null -H "$auth" "$base/api/v1/find?q=$q"  # characters folded once
  echo "## find q=$q ($(curl -s -H "$auth" "$base/api/v1/find?q=$q" | /usr/bin/python3 -c 'import json,sys; print(len(json.load(sys.stdin)["hits"]))') hits), $D each"
  out=$(wrk -t4 -c64 -d"$D" --latency -H "$auth" "$base/api/v1/find?q=$q")
  read -r tps _ <<<"$(pgb "$script" "$q" "$ids" 64)"
  echo "64 connections: cubbyhold $(echo "$out" | rate) req/s (p50 $(echo "$out" | p50), p99 $(echo "$out" | p99)); pgbench $tps tps; ratio $(/usr/bin/python3 -c "print(round($(echo "$out" | rate) / $tps, 2))")"
  one=$(wrk -t1 -c1 -d"$D" --latency -H "$auth" "$base/api/v1/find?q=$q")
  read -r tps1 lat1 <<<"$(pgb "$script" "$q" "$ids" 1)"
  echo "1 connection:   cubbyhold p50 $(echo "$one" | p50), p99 $(echo "$one" | p99), $(echo "$one" | rate) req/s; pgbench $tps1 tps, mean latency $lat1 ms"
done
echo "peak RSS: $(awk '/VmHWM/{print $2, $3}' /proc/$server/status)"
