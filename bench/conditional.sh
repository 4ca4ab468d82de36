#!/usr/bin/env bash
# Conditional reads on the shared rig's seeded database (2,000 places): the rate of 304 answers
# to GET /api/v1/places/tree sent with the tag of its last answer, against GET one place (the
# mid-subtree place, answered in full) and the tree answered in full, each wrk -t4 -c64 -d$D.
#   bench/conditional.sh      (RIG defaults to ../shared/bench; D=10s; waits for the bench lock)
# Needs the rig's cluster running and seeded (RIG/pg.sh start; RIG/seed.py).
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
port=${PORT:-$(bench_free_port)}
D=${D:-10s}

bench_build cubbyhold
bench_rig
place=$(psql -XAtq -v target=1000 -f "$rig/sql/mid_place.sql" | cut -d'|' -f1)
bench_tree conditional
bench_env "$tree/.env" -BASIC_AUTH_USER -BASIC_AUTH_PASSWORD
bench_start "$bench_release"

base=http://127.0.0.1:$port
token=$(curl -s -H 'Content-Type: application/json' -d '{"username":"bench","password":"bench-password"}' \
  "$base/api/v1/auth/login" | sed 's/.*"token":"\([^"]*\)".*/\1/')
case $token in *"{"* | "") echo "conditional.sh: login failed: $token" >&2; exit 1 ;; esac
auth="Authorization: Bearer $token"
etag=$(curl -s -o /dev/null -D - -H "$auth" "$base/api/v1/places/tree" | tr -d '\r' | sed -n 's/^[Ee][Tt][Aa][Gg]: //p')
[ -n "$etag" ] || { echo "conditional.sh: the tree carries no ETag" >&2; exit 1; }
status=$(curl -s -o /dev/null -w '%{http_code}' -H "$auth" -H "If-None-Match: $etag" "$base/api/v1/places/tree")
[ "$status" = 304 ] || { echo "conditional.sh: the tree answered $status to its own tag" >&2; exit 1; }

rate() { grep 'Requests/sec' | awk '{print $2}'; }
load() { wrk -t4 -c64 -d"$D" --latency "$@"; }
echo "## wrk -t4 -c64 -d$D; load average $(cut -d' ' -f1-3 /proc/loadavg)"
one=$(load -H "$auth" "$base/api/v1/places/$place" | rate)
echo "GET /api/v1/places/$place (200): $one req/s"
full=$(load -H "$auth" "$base/api/v1/places/tree" | rate)
echo "GET /api/v1/places/tree (200): $full req/s"
held=$(load -H "$auth" -H "If-None-Match: $etag" "$base/api/v1/places/tree" | rate)
echo "GET /api/v1/places/tree with its tag (304): $held req/s"
echo "304 tree / GET one place: $(/usr/bin/python3 -c "print(f'{$held / $one:.2f}')")"
echo "304 tree / 200 tree: $(/usr/bin/python3 -c "print(f'{$held / $full:.1f}')")"
