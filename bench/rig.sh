#!/usr/bin/env bash
# Measures Cubbyhold beside the reference limits of the shared benchmark rig in one run:
# the rig's limits.sh (pgbench, nginx, the Go peer, bcrypt) loads our release binary as its
# server under test, and the same static file is then served by us under the same wrk load.
#
#   RIG=/path/to/bench bench/rig.sh          (RIG defaults to ../shared/bench)
#
# Needs the rig's cluster running and seeded (RIG/pg.sh start; RIG/seed.py). Extra variables
# (PGBENCH_T, WRK_D, SKIP, ...) pass through to limits.sh.
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
port=${PORT:-18080}

bench_build cubbyhold
bench_rig
bench_tree bench
printf '%s' '{"id":1234,"parent_id":56,"title":"Kitchen drawer 12","created_at":"2024-05-01 10:11:12","updated_at":"2024-06-02 13:14:15"}' \
  >"$tree/web/public/place.json"
bench_env "$tree/.env"
bench_start "$bench_release"

TARGET_URL="http://127.0.0.1:$port" TARGET_PID=$server TARGET_LABEL=cubbyhold "$rig/limits.sh"

echo
echo "## cubbyhold static ${WRK_D:-10s}: the same 120-byte file, wrk -t4 -c64 keep-alive"
wrk -t4 -c64 -d"${WRK_D:-10s}" --latency -s "$rig/lua/api.lua" "http://127.0.0.1:$port/place.json" -- static |
  grep -E 'Requests/sec|99%|RESULT'
echo "peak RSS: $(awk '/VmHWM/{print $2, $3}' /proc/$server/status)"
