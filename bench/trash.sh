#!/usr/bin/env bash
# The deletion routes with the trash off (TRASH_DAYS=0) and on (30), in one run: N things with
# a tag and a reminder each are made in a place, then deleted one request after another, and
# the same for N places holding one such thing. The rate of the deletions is printed for both.
# Then the write routes that record history (create, rename, move and tag things; create and
# rename places; set, snooze and finish reminders; set and adjust quantities), N requests each on one connection, with this binary (trash on) and, when
# BASELINE names the binary of a build without the history, with that one (trash off):
#   bench/trash.sh        (a throwaway PostgreSQL of scripts/pg; N=300 requests per figure)
#   BASELINE=/path/to/older/cubbyhold bench/trash.sh
# ROUNDS (2) sets how many times the two binaries take turns; the load average is printed
# before each round.
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
port=${PORT:-18084}
N=${N:-300}
ROUNDS=${ROUNDS:-2}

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
# One write route, timed over N requests on one kept-alive connection; prints requests/s. Each
# request is METHOD PATH BODY on a line of its own (BODY may be empty).
timed() {
  local args=() method path body first=1
  while read -r method path body; do
    if [ $first = 0 ]; then args+=(--next); fi
    first=0
    args+=(-s -o /dev/null -X "$method" -H "Authorization: Bearer $token" -H 'Content-Type: application/json')
    if [ -n "$body" ]; then args+=(-d "$body"); fi
    args+=("$base$path")
  done
  local start end
  start=$(date +%s.%N)
  curl "${args[@]}"
  end=$(date +%s.%N)
  awk -v n="$N" -v s="$start" -v e="$end" 'BEGIN {printf "%.0f", n / (e - s)}'
}
# The write routes on a fresh seed: two places, N things in the first, one tag.
writes() {
  psql -qAt -c "TRUNCATE place, thing, place_thing, place_image, thing_image, tag, thing_tag, thing_notification, reminder_detail, trash, history RESTART IDENTITY CASCADE" >/dev/null
  local a b tag
  a=$(psql -qAt -c "INSERT INTO place (title) VALUES ('Garage') RETURNING id")
  b=$(psql -qAt -c "INSERT INTO place (title) VALUES ('Attic') RETURNING id")
  tag=$(psql -qAt -c "INSERT INTO tag (title, style) VALUES ('tool', 'red') RETURNING id")
  local i out=()
  out+=("POST /api/v1/things $(for i in $(seq "$N"); do echo "POST /api/v1/things {\"title\":\"thing $i\",\"description\":\"\",\"place_id\":$a}"; done | timed)/s")
  out+=("PUT /api/v1/things/:id (rename) $(for i in $(seq "$N"); do echo "PUT /api/v1/things/$i {\"title\":\"renamed $i\",\"description\":\"\",\"place_id\":$a}"; done | timed)/s")
  out+=("PUT /api/v1/things/:id (move) $(for i in $(seq "$N"); do echo "PUT /api/v1/things/$i {\"title\":\"renamed $i\",\"description\":\"\",\"place_id\":$b}"; done | timed)/s")
  out+=("POST /api/v1/tags/:tagId/thing/:thingId $(for i in $(seq "$N"); do echo "POST /api/v1/tags/$tag/thing/$i"; done | timed)/s")
  out+=("DELETE /api/v1/tags/:tagId/thing/:thingId $(for i in $(seq "$N"); do echo "DELETE /api/v1/tags/$tag/thing/$i"; done | timed)/s")
  out+=("POST /api/v1/places $(for i in $(seq "$N"); do echo "POST /api/v1/places {\"title\":\"box $i\",\"parent_id\":$a}"; done | timed)/s")
  out+=("PUT /api/v1/places/:id $(for i in $(seq "$N"); do echo "PUT /api/v1/places/$((i + 2)) {\"title\":\"crate $i\",\"parent_id\":$a}"; done | timed)/s")
  # Reminders and quantities of the same things.
  out+=("PUT /api/v1/things/:id/reminder $(for i in $(seq "$N"); do echo "PUT /api/v1/things/$i/reminder {\"date\":\"2031-01-31T09:00:00Z\",\"note\":\"oil it\"}"; done | timed)/s")
  out+=("POST /api/v1/things/:id/reminder/snooze $(for i in $(seq "$N"); do echo "POST /api/v1/things/$i/reminder/snooze {\"days\":2}"; done | timed)/s")
  out+=("POST /api/v1/things/:id/reminder/done $(for i in $(seq "$N"); do echo "POST /api/v1/things/$i/reminder/done"; done | timed)/s")
  out+=("PUT /api/v1/things/:id/quantity $(for i in $(seq "$N"); do echo "PUT /api/v1/things/$i/quantity {\"quantity\":4,\"minimum\":2}"; done | timed)/s")
  out+=("POST /api/v1/things/:id/quantity/adjust $(for i in $(seq "$N"); do echo "POST /api/v1/things/$i/quantity/adjust {\"by\":-1}"; done | timed)/s")
  local IFS=';'
  echo "${out[*]}"
}
login() {
  token=$(curl -s -H 'Content-Type: application/json' -d '{"username":"bench","password":"bench-password"}' \
    "$base/api/v1/auth/login" | sed 's/.*"token":"\([^"]*\)".*/\1/')
}
# Without history and trash (the older binary) and with both, alternately, ROUNDS times each, so
# that the figures of one binary are not all taken while the machine is busier.
write_figures() {
  local round binary label days
  for round in $(seq "$ROUNDS"); do
    echo "## load before round $round:$(uptime | sed 's/.*load average//')"
    for label in ${BASELINE:+without} with; do
      if [ "$label" = without ]; then binary=$BASELINE days=0; else binary=$bench_release days=30; fi
      bench_env "$tree/.env" -BASIC_AUTH_USER -BASIC_AUTH_PASSWORD "TRASH_DAYS=$days"
      bench_start "$binary"
      login
      writes >/dev/null
      echo "## write routes $label trash and history (round $round, N=$N, one connection): $(writes)"
      bench_stop
    done
  done
}
for days in 0 30; do
  bench_env "$tree/.env" -BASIC_AUTH_USER -BASIC_AUTH_PASSWORD "TRASH_DAYS=$days"
  bench_start "$bench_release"
  login
  run things >/dev/null
  things=$(run things)
  places=$(run places)
  echo "## TRASH_DAYS=$days: DELETE /api/v1/things/:id $things/s, DELETE /api/v1/places/:id $places/s (N=$N, one connection)"
  bench_stop
done
write_figures
