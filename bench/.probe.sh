#!/usr/bin/env bash
# probe: serve WEB with release binary and run a node script against it
source bench/lib.sh
port=$(bench_free_port)
bench_rig
place=$(psql -XAtq -v target=1000 -f "$rig/sql/mid_place.sql" | cut -d'|' -f1)
bench_tree probe
tar -C "${WEB:-web/public}" --exclude=./files -cf - . | tar -C "$tree/web/public" -xf -
bench_env "$tree/.env"
bench_start "$bench_release"
node "$@" "http://127.0.0.1:$port" bench bench-password "$place"
