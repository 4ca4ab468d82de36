#!/usr/bin/env bash
# The web app against the shared benchmark rig's seeded database: starts the release binary with
# the built app, finds the place whose subtree holds about 1,000 things, and runs web_app.mjs.
#   flock /tmp/cubbyhold-bench.lock bench/web_app.sh      (RIG defaults to ../shared/bench)
# Needs the rig's cluster running and seeded (RIG/pg.sh start; RIG/seed.py).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
rig=$(cd "${RIG:-$top/../shared/bench}" && pwd)
port=${PORT:-18081}

cmake --preset release >/dev/null
cmake --build build/release -j4 --target cubbyhold webapp >/dev/null

eval "$("$rig/pg.sh" env)"
# The rig's database has its own schema: add what the service reads.
bench/rig_schema.sh
place=$(psql -XAtq -v target=1000 -f "$rig/sql/mid_place.sql" | cut -d'|' -f1)

tree=$(mktemp -d "${TMPDIR:-/tmp}/cubbyhold-web-bench.XXXXXX")
mkdir -p "$tree/cmd/app" "$tree/web/public/files"
cp web/public/index.html "$tree/web/public/"
cp -r web/public/app "$tree/web/public/"
cat >"$tree/.env" <<ENV
APP_PORT=$port
DB_HOST=$DB_HOST
DB_PORT=$DB_PORT
DB_NAME=$DB_NAME
DB_USER=$DB_USER
DB_PASSWORD=$DB_PASSWORD
DB_MAX_OPEN_CONNS=64
DB_MAX_IDLE_CONNS=64
DB_MAX_CONN_LIFETIME=0
DB_MAX_IDLE_CONN_LIFETIME=0
JWT_SECRET_KEY=$(openssl rand -hex 24)
JWT_LIFETIME=86400
BASIC_AUTH_USER=metrics
BASIC_AUTH_PASSWORD=$(openssl rand -hex 12)
ENV
(cd "$tree/cmd/app" && exec "$top/build/release/cubbyhold" -config ../../.env) &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -rf "$tree"' EXIT
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done

echo "mid subtree: place $place"
node bench/web_app.mjs "http://127.0.0.1:$port" "${BENCH_USER:-bench}" "${BENCH_PASSWORD:-bench-password}" "$place"
node tests/web/bundle_size.mjs web/public/app
