#!/usr/bin/env bash
# The app's first and repeat visits (bytes received, time to the tree page drawn) against the
# shared rig's seeded database: starts the release binary with the built app and runs
# repeat_visit.mjs, plainly and then under the slowed phone (SLOW=1).
#   bench/repeat_visit.sh      (RIG defaults to ../shared/bench; waits for the bench lock)
# Needs the rig's cluster running and seeded (RIG/pg.sh start; RIG/seed.py).
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
port=${PORT:-$(bench_free_port)}

bench_build cubbyhold webapp
bench_rig
bench_tree repeat-visit
tar -C web/public --exclude=./files -cf - . | tar -C "$tree/web/public" -xf -
bench_env "$tree/.env"
bench_start "$bench_release"

node bench/repeat_visit.mjs "http://127.0.0.1:$port" "${BENCH_USER:-bench}" "${BENCH_PASSWORD:-bench-password}"
SLOW=1 node bench/repeat_visit.mjs "http://127.0.0.1:$port" "${BENCH_USER:-bench}" "${BENCH_PASSWORD:-bench-password}"
