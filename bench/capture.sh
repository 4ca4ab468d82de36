#!/usr/bin/env bash
# Taps and seconds to catalogue ten things with a photograph each: the capture sheet against the
# earlier flow, in Chromium against the release binary on the shared benchmark rig's database.
#   bench/capture.sh      (RIG defaults to ../shared/bench; waits for the bench lock)
# Needs the rig's cluster running and seeded (RIG/pg.sh start; RIG/seed.py).
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
port=${PORT:-18082}

bench_build cubbyhold webapp
bench_rig

bench_tree capture-bench
cp web/public/index.html "$tree/web/public/"
cp -r web/public/app "$tree/web/public/"
bench_env "$tree/.env"
bench_start "$bench_release"

node bench/capture.mjs "http://127.0.0.1:$port" "${BENCH_USER:-bench}" "${BENCH_PASSWORD:-bench-password}"
