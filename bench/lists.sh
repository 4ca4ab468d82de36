#!/usr/bin/env bash
# Requests per second and peak resident memory of the large list answers (the tree, the things
# of the mid-size and of the first top-level subtree) for two or more server binaries,
# alternated in one run so that the noise of this shared machine falls on all of them alike:
#
#   bench/lists.sh OLD_BINARY NEW_BINARY ...     (RIG defaults to ../shared/bench)
#
# A throwaway cluster of scripts/pg with our migrations, filled by the rig's seed.py at its
# full size (SEED_FLAGS to change it); each binary is started fresh for each of RUNS (3) rounds
# and loaded by the rig's api.sh (DURATION 10s, ENDPOINTS "tree things_mid things_root",
# TIMEZONE). Each round starts with the database's own limit for the same statements (the rig's
# pgbench scripts, extended protocol, 64 clients, PGBENCH_T seconds, 10; PGBENCH_T=0 skips it),
# so each binary's rate is also given as a share of it: the tree of its SELECT, the things of
# the mid-size subtree of its two SELECTs in series. Prints each round and then the medians;
# the load average is printed before and after.
[ $# -gt 0 ] || { echo "usage: $0 BINARY ..." >&2; exit 2; }
bins=()
for bin in "$@"; do bins+=("$(readlink -f "$bin")"); done
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
if [ ! -d "$rig" ]; then rig=$(cd "$top/../../shared/bench" && pwd); fi
port=${PORT:-18084}
runs=${RUNS:-3}

bench_tree lists
chmod 755 "$tree"
bench_unlocked scripts/pg start "$tree/pg" >/dev/null
# shellcheck disable=SC2016
bench_on_exit 'scripts/pg destroy "$tree/pg" >/dev/null 2>&1 || true'
# shellcheck disable=SC1091
source "$tree/pg/env"
for migration in db/migrations/*.sql; do
  psql -X1q -v ON_ERROR_STOP=1 -f "$migration" >/dev/null
done
# shellcheck disable=SC2086
/usr/bin/python3 "$rig/seed.py" ${SEED_FLAGS:-} >/dev/null
psql -Xq -c 'SET client_min_messages = error' -c 'VACUUM ANALYZE'
bench_env "$tree/.env"

out=$tree/rows.tsv
: >"$out"
mid=$(psql -XtA -v target=1000 -f "$rig/sql/mid_place.sql" | cut -d'|' -f1)
nplaces=$(psql -XtAc 'SELECT count(*) FROM place')
pgbench_t=${PGBENCH_T:-10}
echo "# load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((run = 1; run <= runs; run++)); do
  if [ "$pgbench_t" != 0 ]; then
    for script in all_places things_subtree thingtags_subtree; do
      tps=$(pgbench -n -h 127.0.0.1 -M extended -c 64 -j 4 -T "$pgbench_t" -D nplaces="$nplaces" \
        -D mid="$mid" -f "$rig/sql/$script.sql" 2>&1 | awk '/^tps = /{print $3; exit}')
      echo "## run $run, pgbench $script: $tps statements/s"
      printf 'pgbench\t%s\t64\t%s\n' "$script" "$tps" >>"$out"
    done
  fi
  for i in "${!bins[@]}"; do
    bench_start "${bins[i]}"
    echo "## run $run, binary $i: ${bins[i]}"
    DURATION=${DURATION:-10s} ENDPOINTS=${ENDPOINTS:-tree things_mid things_root} \
      TIMEZONE=${TIMEZONE:--} LABEL=$i OUT=$out "$rig/api.sh" "http://127.0.0.1:$port" "$server"
    bench_stop
  done
done
echo "# load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

echo
echo "## medians of $runs runs (req/s, p99 ms, peak RSS MiB)"
/usr/bin/python3 - "$out" "${bins[@]}" <<'PY'
import statistics, sys
rows = [line.rstrip("\n").split("\t") for line in open(sys.argv[1])]
bins = sys.argv[2:]
db = {}
for r in rows:
    if r[0] == "pgbench":
        db.setdefault(r[1], []).append(float(r[3]))
db = {k: statistics.median(v) for k, v in db.items()}
limit = {}
if db:
    limit["tree"] = db["all_places"]
    limit["things_mid"] = 1 / (1 / db["things_subtree"] + 1 / db["thingtags_subtree"])
    for k, v in db.items():
        print(f"pgbench {k:18} {v:8.0f} statements/s")
rows = [r for r in rows if r[0] != "pgbench"]
endpoints = list(dict.fromkeys(r[1] for r in rows))
base = {}
for ep in endpoints:
    for i, b in enumerate(bins):
        mine = [r for r in rows if r[0] == str(i) and r[1] == ep]
        rps = statistics.median(float(r[3]) for r in mine)
        p99 = statistics.median(float(r[6]) for r in mine)
        peak = statistics.median(float(r[9]) for r in mine)
        base.setdefault(ep, rps)
        share = f", {rps / limit[ep]:.2f} x its SELECTs" if ep in limit else ""
        print(f"{ep:12} binary {i}: {rps:8.0f} req/s ({rps / base[ep]:.2f} x binary 0{share})"
              f"  p99 {p99:8.1f} ms  peak {peak:5.0f} MiB  {b}")
PY
