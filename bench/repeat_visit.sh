#!/usr/bin/env bash
# The app's first and repeat visits (bytes received, time to the tree page and to the place page
# of the mid subtree drawn, main-thread work) against the shared rig's seeded database: starts
# the release binary with the built app and runs repeat_visit.mjs, plainly and then under the
# slowed phone (SLOW=1). WEB names another built public directory to serve (another build of
# the app, to compare).
#   bench/repeat_visit.sh      (RIG defaults to ../shared/bench; waits for the bench lock)
# Needs the rig's cluster running and seeded (RIG/pg.sh start; RIG/seed.py).
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
port=${PORT:-$(bench_free_port)}

bench_build cubbyhold webapp
bench_rig
place=$(psql -XAtq -v target=1000 -f "$rig/sql/mid_place.sql" | cut -d'|' -f1)
bench_tree repeat-visit
tar -C "${WEB:-web/public}" --exclude=./files -cf - . | tar -C "$tree/web/public" -xf -
bench_env "$tree/.env"
bench_start "$bench_release"

echo "mid subtree: place $place; app from ${WEB:-web/public}"
node bench/repeat_visit.mjs "http://127.0.0.1:$port" "${BENCH_USER:-bench}" "${BENCH_PASSWORD:-bench-password}" "$place"
SLOW=1 node bench/repeat_visit.mjs "http://127.0.0.1:$port" "${BENCH_USER:-bench}" "${BENCH_PASSWORD:-bench-password}" "$place"
