#!/usr/bin/env bash
# GET one place beside the database's own limit for its statement, for several server binaries
# or pool sizes taken in turn within one run, so their ratios come from the same stretch of
# this shared machine:
#
#   RIG=/path/to/bench bench/pool.sh BINARY[:MAX_OPEN] ...     (RIG defaults to ../shared/bench)
#
# Each round runs pgbench -M prepared -c64 on the statement, then every binary in the given
# order: started fresh (DB_MAX_OPEN_CONNS=MAX_OPEN, 0 when left out; 64 idle), loaded by the
# rig's api.sh place load (its first load right after start-up) and the further ENDPOINTS
# (say "tree things_mid", req/s only), and stopped. "cpu us/req" is the server's processor
# time (user + system) over the api.sh run, its log-in and look-ups included, per request of
# all its loads. ROUNDS (2), DURATION (5s), PGBENCH_T (5) shorten or lengthen it. Needs the
# rig's cluster running and seeded; waits for the bench lock like every benchmark here.
[ $# -gt 0 ] || { echo "usage: $0 BINARY[:MAX_OPEN] ..." >&2; exit 2; }
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
port=${PORT:-18081}
rounds=${ROUNDS:-2}
duration=${DURATION:-5s}
pgbench_t=${PGBENCH_T:-5}
endpoints=${ENDPOINTS:-}

bench_rig
nplaces=$(psql -XtAc 'SELECT coalesce(max(id), 0) FROM place')
bench_tree pool-bench

# The processor time of a process so far, in clock ticks.
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

printf '%-5s %-40s %8s %10s %10s %8s %9s %11s %6s %s\n' round server max_open 'req/s' 'p99 ms' \
  ratio 'pg tps' 'cpu us/req' load "$endpoints"
for round in $(seq "$rounds"); do
  tps=$(pgbench -n -h 127.0.0.1 -M prepared -c 64 -j 4 -T "$pgbench_t" -D nplaces="$nplaces" \
    -f "$rig/sql/get_place.sql" 2>&1 | awk '/^tps = /{print $3; exit}')
  for spec in "$@"; do
    bin=${spec%%:*}
    open=0
    [[ "$spec" == *:* ]] && open=${spec##*:}
    bench_env "$tree/.env" DB_MAX_OPEN_CONNS="$open"
    # The machine is shared: the one-minute load average when this server's turn began.
    load=$(cut -d' ' -f1 /proc/loadavg)
    bench_start --log /dev/null "$bin"
    before=$(ticks "$server")
    out=$(DURATION=$duration ENDPOINTS="place $endpoints" "$rig/api.sh" "http://127.0.0.1:$port" \
      "$server")
    cpu=$(($(ticks "$server") - before))
    bench_stop
    read -r rps p99 <<<"$(awk '$1 == "place" {print $3, $5; exit}' <<<"$out")"
    others=
    for ep in $endpoints; do others+=" $(awk -v ep="$ep" '$1 == ep {print $3; exit}' <<<"$out")"; done
    served=$(awk -v d="${duration%s}" '$2 ~ /^[0-9]+$/ && $3 ~ /^[0-9.]+$/ {n += $3 * d} END {print n}' \
      <<<"$out")
    awk -v r="$round" -v s="$bin" -v o="$open" -v rps="$rps" -v p99="$p99" -v tps="$tps" \
      -v others="$others" -v cpu="$cpu" -v hz="$(getconf CLK_TCK)" -v served="$served" \
      -v load="$load" 'BEGIN {
        printf "%-5s %-40s %8s %10.0f %10.2f %8.2f %9.0f %11.1f %6s%s\n", r, s, o, rps, p99, rps / tps,
          tps, cpu / hz / served * 1e6, load, others }'
  done
done
