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
[ $# -gt 0 ] || { echo "usage: $0 BINARY ..." >&2; exit 2; }
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
port=${PORT:-18082}
warm=${WARM:-200}
count=${COUNT:-1000}
kinds=${KINDS:-place missing}
sites=${TOP:-10}

if [ -z "${PGHOST:-}" ]; then bench_rig_env; fi
bench/rig_schema.sh
place=$(psql -XtAc 'SELECT min(id) FROM place WHERE parent_id IS NOT NULL')

bench_tree alloc-bench
bench_on_exit 'if [ -n "${KEEP:-}" ]; then cp "$tree"/*.json "$KEEP"/ 2>/dev/null || true; fi'
bench_env "$tree/.env" DB_MAX_OPEN_CONNS=4 DB_MAX_IDLE_CONNS=4

# Serves n requests of a kind under DHAT; the profile goes to $2.
profile() {
  local bin=$1 out=$2 kind=$3 n=$4
  bench_start --log "$tree/server.log" valgrind -q --tool=dhat --dhat-out-file="$out" \
    --num-callers=30 "$bin"
  "$top/bench/alloc_client.py" "$port" "$kind" "$n" "$place"
  bench_stop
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
