#!/usr/bin/env bash
# GET /api/v1/find against pgbench running the same statements on the same database, on a copy
# of the shared rig's seeded database (50,000 things) with the find migrations applied, so the
# rig's own database keeps its shape. For each kind of query (a word, a typing mistake, two
# swapped letters, the wrong keyboard layout both ways):
#   one connection: find's p50 and p99 latency, beside pgbench's mean latency
#   64 connections: find's rate as a share of pgbench's (wrk -t4 -c64 / pgbench -c64 -j4)
# The statements pgbench runs are the ones the service sent for that query, with their
# parameters, read from the database's statement log while one request of each kind is made.
# The load average is printed with every figure: the machine is shared.
#
#   bench/find.sh     (RIG defaults to ../shared/bench; D=10s; waits for the bench lock)
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
port=${PORT:-$(bench_free_port)}
D=${D:-10s}
# name query
kinds=(
  "exact lamp"
  "typo lamb"
  "swap lapm"
  "layout-ru-en дфьз"
  "layout-en-ru xfqybr"
)

bench_build cubbyhold
bench_rig_env
copy=${PGDATABASE}_find
log=${BENCH_PG_DIR:-${TMPDIR:-/tmp}/bench-pg}/postgres.log
bench_on_exit 'bench_su_psql -d postgres -c "ALTER DATABASE $copy RESET log_statement" -c "DROP DATABASE IF EXISTS $copy WITH (FORCE)" || true'
bench_su_psql -d postgres -c "DROP DATABASE IF EXISTS $copy" \
  -c "CREATE DATABASE $copy TEMPLATE $PGDATABASE OWNER $PGUSER"
export PGDATABASE=$copy
bench/rig_schema.sh
if [ "$(psql -XtAc "SELECT to_regclass('find_word') IS NULL")" = t ]; then
  psql -X1q -v ON_ERROR_STOP=1 -f db/migrations/0006_find_words.sql
fi
psql -Xq -c "ANALYZE thing" -c "ANALYZE place" -c "ANALYZE tag" -c "ANALYZE find_word"

bench_tree find
bench_env "$tree/.env" -BASIC_AUTH_USER -BASIC_AUTH_PASSWORD
work=$tree
start_server() { bench_start "$bench_release"; }
stop_server() { bench_stop; }

base=http://127.0.0.1:$port
url() { echo "$base/api/v1/find?q=$(/usr/bin/python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$1")"; }

# 1. One request of each kind with every statement of this database logged: what it sent.
bench_su_psql -d postgres -c "ALTER DATABASE $copy SET log_statement = 'all'"
start_server
token=$(curl -s -H 'Content-Type: application/json' -d '{"username":"bench","password":"bench-password"}' \
  "$base/api/v1/auth/login" | sed 's/.*"token":"\([^"]*\)".*/\1/')
case $token in *"{"* | "") echo "find.sh: login failed: $token" >&2; exit 1 ;; esac
auth="Authorization: Bearer $token"
for k in "${kinds[@]}"; do
  read -r name q <<<"$k"
  curl -s -o /dev/null -H "$auth" "$(url "$q")"  # characters folded once
  from=$(stat -c %s "$log")
  hits=$(curl -s -H "$auth" "$(url "$q")" | /usr/bin/python3 -c 'import json, sys; b = json.load(sys.stdin); print(len(b["hits"]))')
  sleep 0.2
  tail -c +"$((from + 1))" "$log" >"$work/$name.log"
  echo "$hits" >"$work/$name.hits"
done
stop_server
bench_su_psql -d postgres -c "ALTER DATABASE $copy RESET log_statement"

# 2. Each kind's statements as a pgbench script, the parameters as variables (:p<statement>_<n>).
for k in "${kinds[@]}"; do
  read -r name q <<<"$k"
  /usr/bin/python3 - "$work/$name.log" "$work/$name.sql" "$work/$name.vars" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8", errors="replace").read()
# "LOG:  execute NAME: SQL" then "DETAIL:  parameters: $1 = '...', $2 = NULL"
entries = re.findall(r"LOG:  execute [^:]+: (.*)\n(?:.*DETAIL:  [Pp]arameters: (.*)\n)?", text)
script, variables = [], []
for i, (sql, params) in enumerate(entries):
    values = {}
    for n, v in re.findall(r"\$(\d+) = (NULL|'(?:[^']|'')*')", params or ""):
        values[n] = None if v == "NULL" else v[1:-1].replace("''", "'")
    def bind(m):
        n = m.group(1)
        if values.get(n) is None:
            return "NULL"
        variables.append("p%d_%s=%s" % (i, n, values[n]))
        return ":p%d_%s" % (i, n)
    script.append(re.sub(r"\$(\d+)", bind, sql) + ";")
if not script:
    sys.exit("find.sh: no statements were logged for " + sys.argv[1])
open(sys.argv[2], "w").write("\n".join(script) + "\n")
open(sys.argv[3], "w").write("\n".join(variables) + "\n")
PY
done

p50() { grep -E '^ +50%' | awk '{print $2}'; }
p99() { grep -E '^ +99%' | awk '{print $2}'; }
rate() { grep 'Requests/sec' | awk '{print $2}'; }
load() { cut -d' ' -f1 /proc/loadavg; }
pgb() {  # name clients
  local args=()
  while IFS= read -r v; do [ -n "$v" ] && args+=(-D "$v"); done <"$work/$1.vars"
  pgbench -n -M prepared -c"$2" -j"$(($2 < 4 ? $2 : 4))" -T"${D%s}" "${args[@]}" \
    -f "$work/$1.sql" 2>/dev/null | awk '/^tps = /{tps=$3} /^latency average/{lat=$4} END{print tps, lat}'
}

# 3. The loads, the service restarted without the statement log.
start_server
echo "## find, $D each; load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"
for k in "${kinds[@]}"; do
  read -r name q <<<"$k"
  echo "## $name: q=$q ($(cat "$work/$name.hits") hits, $(grep -c . "$work/$name.sql") statements)"
  one=$(wrk -t1 -c1 -d"$D" --latency -H "$auth" "$(url "$q")")
  l1=$(load)
  read -r tps1 lat1 <<<"$(pgb "$name" 1)"
  echo "1 connection:   cubbyhold p50 $(echo "$one" | p50), p99 $(echo "$one" | p99), $(echo "$one" | rate) req/s; pgbench $tps1 tps, mean latency $lat1 ms (load $l1)"
  out=$(wrk -t4 -c64 -d"$D" --latency -H "$auth" "$(url "$q")")
  l64=$(load)
  read -r tps _ <<<"$(pgb "$name" 64)"
  echo "64 connections: cubbyhold $(echo "$out" | rate) req/s (p50 $(echo "$out" | p50), p99 $(echo "$out" | p99)); pgbench $tps tps; ratio $(/usr/bin/python3 -c "print(round($(echo "$out" | rate) / $tps, 2))") (load $l64)"
done
echo "peak RSS: $(awk '/VmHWM/{print $2, $3}' /proc/$server/status)"
