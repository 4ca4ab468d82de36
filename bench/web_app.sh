#!/usr/bin/env bash
# The web app against the shared benchmark rig's seeded database: starts the release binary with
# the built app, finds the place whose subtree holds about 1,000 things, and runs web_app.mjs.
#   bench/web_app.sh      (RIG defaults to ../shared/bench; waits for the bench lock)
# Needs the rig's cluster running and seeded (RIG/pg.sh start; RIG/seed.py).
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
port=${PORT:-18081}

bench_build cubbyhold webapp
bench_rig
place=$(psql -XAtq -v target=1000 -f "$rig/sql/mid_place.sql" | cut -d'|' -f1)

bench_tree web-bench
# The built app: everything of web/public but the photographs.
tar -C web/public --exclude=./files -cf - . | tar -C "$tree/web/public" -xf -
bench_env "$tree/.env"
bench_start "$bench_release"

echo "mid subtree: place $place"
node bench/web_app.mjs "http://127.0.0.1:$port" "${BENCH_USER:-bench}" "${BENCH_PASSWORD:-bench-password}" "$place"
node tests/web/bundle_size.mjs web/public/app
