#!/usr/bin/env bash
# The deletion routes with the trash off (TRASH_DAYS=0) and on (30), in one run: N things with
# a tag and a reminder each are made in a place, then deleted one request after another, and
# the same for N places holding one such thing. The rate of the deletions is printed for both.
#   bench/trash.sh        (a throwaway PostgreSQL of scripts/pg; N=300 deletions per figure)
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
port=${PORT:-18084}
N=${N:-300}

bench_build cubbyhold cubbyhold-admin
bench_tree trash
chmod 755 "$tree"
bench_unlocked scripts/pg start "$tree/pg" >/dev/null
bench_on_exit 'scripts/pg destroy "$tree/pg" >/dev/null 2>&1 || true'
# shellcheck disable=SC1091
source "$tree/pg/env"
admin() { (cd "$tree/cmd/app" && "$top/build/release/cubbyhold-admin" -config ../../.env "$@"); }
bench_env "$tree/.env" -BASIC_AUTH_USER -BASIC_AUTH_PASSWORD
admin migrate
echo bench-password | admin user add bench 2>/dev/null

base=http://127.0.0.1:$port
# One kind of deletion, timed over N requests on one kept-alive connection; prints deletions/s.
run() {
  local kind=$1 ids
  psql -qAt -c "TRUNCATE trash" >/dev/null
  if [ "$kind" = things ]; then
    ids=$(psql -qAt -c "WITH p AS (INSERT INTO place (title) VALUES ('bench') RETURNING id),
      t AS (INSERT INTO thing (title) SELECT 'thing ' || i FROM generate_series(1, $N) i RETURNING id),
      l AS (INSERT INTO place_thing (thing_id, place_id) SELECT t.id, p.id FROM t, p),
      g AS (INSERT INTO tag (title, style) VALUES ('bench', 'red') RETURNING id),
      tt AS (INSERT INTO thing_tag SELECT t.id, g.id FROM t, g),
      n AS (INSERT INTO thing_notification (thing_id, notification_date) SELECT id, now() FROM t)
      SELECT id FROM t")
  else
    ids=$(psql -qAt -c "WITH p AS (INSERT INTO place (title) SELECT 'box ' || i FROM generate_series(1, $N) i RETURNING id),
      t AS (INSERT INTO thing (title) SELECT 'thing in ' || id FROM p RETURNING id, title),
      l AS (INSERT INTO place_thing (thing_id, place_id) SELECT t.id, p.id FROM t JOIN p ON t.title = 'thing in ' || p.id)
      SELECT id FROM p")
  fi
  local urls=()
  for id in $ids; do urls+=(-X DELETE -H "Authorization: Bearer $token" -o /dev/null "$base/api/v1/$kind/$id"); done
  local start end
  start=$(date +%s.%N)
  curl -s "${urls[@]}"
  end=$(date +%s.%N)
  awk -v n="$N" -v s="$start" -v e="$end" 'BEGIN {printf "%.0f", n / (e - s)}'
}
for days in 0 30; do
  bench_env "$tree/.env" -BASIC_AUTH_USER -BASIC_AUTH_PASSWORD "TRASH_DAYS=$days"
  bench_start "$bench_release"
  token=$(curl -s -H 'Content-Type: application/json' -d '{"username":"bench","password":"bench-password"}' \
    "$base/api/v1/auth/login" | sed 's/.*"token":"\([^"]*\)".*/\1/')
  run things >/dev/null
  things=$(run things)
  places=$(run places)
  echo "## TRASH_DAYS=$days: DELETE /api/v1/things/:id $things/s, DELETE /api/v1/places/:id $places/s (N=$N, one connection)"
  bench_stop
done
