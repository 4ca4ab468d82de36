#!/usr/bin/env bash
# Measures Cubbyhold beside the reference limits of the shared benchmark rig in one run:
# the rig's limits.sh (pgbench, nginx, the Go peer, bcrypt) loads our release binary as its
# server under test, and the same static file is then served by us under the same wrk load.
#
#   RIG=/path/to/bench bench/rig.sh          (RIG defaults to ../shared/bench)
#
# Needs the rig's cluster running and seeded (RIG/pg.sh start; RIG/seed.py). Extra variables
# (PGBENCH_T, WRK_D, SKIP, ...) pass through to limits.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
rig=$(cd "${RIG:-$top/../shared/bench}" && pwd)
port=${PORT:-18080}

cmake --preset release >/dev/null
cmake --build build/release -j"$(nproc)" --target cubbyhold >/dev/null

eval "$("$rig/pg.sh" env)"
# The rig's database has its own schema: add what the service reads.
bench/rig_schema.sh

tree=$(mktemp -d "${TMPDIR:-/tmp}/cubbyhold-bench.XXXXXX")
mkdir -p "$tree/cmd/app" "$tree/web/public/files"
printf '%s' '{"id":1234,"parent_id":56,"title":"Kitchen drawer 12","created_at":"2024-05-01 10:11:12","updated_at":"2024-06-02 13:14:15"}' \
  >"$tree/web/public/place.json"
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

TARGET_URL="http://127.0.0.1:$port" TARGET_PID=$server TARGET_LABEL=cubbyhold "$rig/limits.sh"

echo
echo "## cubbyhold static ${WRK_D:-10s}: the same 120-byte file, wrk -t4 -c64 keep-alive"
wrk -t4 -c64 -d"${WRK_D:-10s}" --latency -s "$rig/lua/api.lua" "http://127.0.0.1:$port/place.json" -- static |
  grep -E 'Requests/sec|99%|RESULT'
echo "peak RSS: $(awk '/VmHWM/{print $2, $3}' /proc/$server/status)"
