#!/usr/bin/env bash
# Heap allocations per request on the hot paths, by call site, under valgrind's DHAT:
#
#   RIG=/path/to/bench bench/alloc.sh BINARY ...     (RIG defaults to ../shared/bench)
#
# For every binary and every kind of request (KINDS: place, missing; see
# alloc_client.py) the server runs twice under DHAT, serving WARM and then WARM + COUNT
# requests over one connection; the difference of the two profiles, divided by COUNT, is what
# one request allocates. A binary built with -g names its sites by file and line. TOP sites are
# listed (10); KEEP=DIR keeps the profiles of the last binary. It counts, it does not time: any
# cluster with the rig's schema.sql seeded by its seed.py serves (its PG* variables set, as
# scripts/pg's DIR/env sets them; small sizes will do), else the rig's own.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
rig=$(cd "${RIG:-$top/../shared/bench}" && pwd)
port=${PORT:-18082}
warm=${WARM:-200}
count=${COUNT:-1000}
kinds=${KINDS:-place missing}
sites=${TOP:-10}
[ $# -gt 0 ] || { echo "usage: $0 BINARY ..." >&2; exit 2; }

if [ -z "${PGHOST:-}" ]; then eval "$("$rig/pg.sh" env)"; fi
bench/rig_schema.sh
place=$(psql -XtAc 'SELECT min(id) FROM place WHERE parent_id IS NOT NULL')

tree=$(mktemp -d "${TMPDIR:-/tmp}/cubbyhold-alloc-bench.XXXXXX")
mkdir -p "$tree/cmd/app" "$tree/web/public/files"
server=
stop() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    server=
  fi
}
trap 'stop; if [ -n "${KEEP:-}" ]; then cp "$tree"/*.json "$KEEP"/ 2>/dev/null || true; fi; rm -rf "$tree"' EXIT
secret=$(openssl rand -hex 24)
cat >"$tree/.env" <<ENV
APP_PORT=$port
DB_HOST=$PGHOST
DB_PORT=$PGPORT
DB_NAME=$PGDATABASE
DB_USER=$PGUSER
DB_PASSWORD=$PGPASSWORD
DB_MAX_OPEN_CONNS=4
DB_MAX_IDLE_CONNS=4
DB_MAX_CONN_LIFETIME=0
DB_MAX_IDLE_CONN_LIFETIME=0
JWT_SECRET_KEY=$secret
JWT_LIFETIME=86400
BASIC_AUTH_USER=metrics
BASIC_AUTH_PASSWORD=$secret
ENV

# Serves n requests of a kind under DHAT; the profile goes to $2.
profile() {
  local bin=$1 out=$2 kind=$3 n=$4
  (cd "$tree/cmd/app" && exec valgrind -q --tool=dhat --dhat-out-file="$out" --num-callers=30 \
    "$bin" -config ../../.env) >"$tree/server.log" 2>&1 &
  server=$!
  for _ in $(seq 600); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done
  "$top/bench/alloc_client.py" "$port" "$kind" "$n" "$place"
  stop
}

for bin in "$@"; do
  bin=$(readlink -f "$bin")
  for kind in $kinds; do
    profile "$bin" "$tree/$kind-fewer.json" "$kind" "$warm"
    profile "$bin" "$tree/$kind-more.json" "$kind" "$((warm + count))"
    echo "== $bin  $kind (GET, $count requests)"
    "$top/bench/alloc_sites.py" "$tree/$kind-fewer.json" "$tree/$kind-more.json" "$count" "$sites"
  done
done
