#!/usr/bin/env bash
# The reminder sender, in one run on a throwaway PostgreSQL of scripts/pg:
# 1. Throughput: USERS users with an address and PER due reminders each (USERS digests of PER
#    lines) are sent to a loopback SMTP peer (tests/smtp/server.js, npm smtp-server, no TLS);
#    prints deliveries and digests per second from the server's start to the last one recorded.
# 2. Idle load: IDLE reminders, none due, and USERS users with settings; the server runs WINDOW
#    seconds checking every second, and pg_stat_statements sums the statement time of its checks
#    (enqueue, backlog, claim); prints the time per check.
#   bench/reminders.sh        (USERS=200 PER=50 IDLE=50000 WINDOW=30)
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
port=$(bench_free_port)
USERS=${USERS:-200}
PER=${PER:-50}
IDLE=${IDLE:-50000}
WINDOW=${WINDOW:-30}
pgbin=$(ls -d /usr/lib/postgresql/*/bin | tail -n 1)

bench_build cubbyhold cubbyhold-admin
bench_tree reminders
chmod 755 "$tree"
bench_unlocked scripts/pg start "$tree/pg" >/dev/null
bench_on_exit 'scripts/pg destroy "$tree/pg" >/dev/null 2>&1 || true'
# shellcheck disable=SC1091
source "$tree/pg/env"
su_psql() { (cd / && runuser -u postgres -- psql -Xq -v ON_ERROR_STOP=1 -h "$tree/pg" -p "$PGPORT" -U postgres "$@"); }
# pg_ctl restart keeps the options the cluster was started with.
su_psql -c "ALTER SYSTEM SET shared_preload_libraries = 'pg_stat_statements'"
(cd / && runuser -u postgres -- "$pgbin/pg_ctl" -D "$tree/pg/data" -w restart >/dev/null)
su_psql -d "$PGDATABASE" -c "CREATE EXTENSION IF NOT EXISTS pg_stat_statements"
admin() { (cd "$tree/cmd/app" && "$top/build/release/cubbyhold-admin" -config ../../.env "$@"); }
bench_env "$tree/.env"
admin migrate

mail_user=bench@example.org
mail_password=bench-mail-password
node tests/smtp/server.js "{\"kind\":\"smtp-server\",\"user\":\"$mail_user\",\"password\":\"$mail_password\",\"brief\":true}" \
  >"$tree/smtp.log" 2>&1 &
smtp=$!
bench_on_exit "kill $smtp 2>/dev/null || true"
until grep -q '"port"' "$tree/smtp.log" 2>/dev/null; do sleep 0.1; done
smtp_port=$(head -n 1 "$tree/smtp.log" | tr -dc 0-9)

mail_env=(SMTP_HOST=localhost "SMTP_PORT=$smtp_port" "SMTP_USER=$mail_user"
  "SMTP_PASSWORD=$mail_password" REMINDER_CHECK_INTERVAL=1)

# 1. Throughput.
psql -qAt -c "WITH u AS (INSERT INTO \"user\" (username, password) SELECT 'u' || i, 'x'
    FROM generate_series(1, $USERS) i RETURNING id, username)
  INSERT INTO reminder_settings (user_id, email) SELECT id, username || '@example.org' FROM u" >/dev/null
psql -qAt -c "WITH t AS (INSERT INTO thing (title) SELECT 'thing ' || i FROM generate_series(1, $PER) i RETURNING id)
  INSERT INTO thing_notification (thing_id, notification_date) SELECT id, now() - interval '1 hour' FROM t" >/dev/null
total=$((USERS * PER))
bench_env "$tree/.env" "${mail_env[@]}"
start=$(date +%s.%N)
bench_start "$bench_release"
until [ "$(psql -qAt -c "SELECT count(*) FROM reminder_delivery WHERE state = 'sent'")" -ge "$total" ]; do
  sleep 0.05
done
end=$(date +%s.%N)
bench_stop
failed=$(psql -qAt -c "SELECT count(*) FROM reminder_delivery WHERE state <> 'sent'")
awk -v n="$total" -v d="$USERS" -v s="$start" -v e="$end" -v f="$failed" 'BEGIN {
  printf "## sender: %d deliveries in %d digests in %.2f s: %.0f deliveries/s, %.1f digests/s (%d not sent; loopback SMTP, start-up included)\n",
    n, d, e - s, n / (e - s), d / (e - s), f }'

# 2. Idle checks: the reminders above are sent; IDLE more fall due in a year.
psql -qAt -c "WITH t AS (INSERT INTO thing (title) SELECT 'later ' || i FROM generate_series(1, $IDLE) i RETURNING id)
  INSERT INTO thing_notification (thing_id, notification_date) SELECT id, now() + interval '1 year' FROM t" >/dev/null
psql -qAt -c "ANALYZE thing, thing_notification, reminder_settings, reminder_delivery" >/dev/null
# The statement time of the checks over WINDOW seconds, per check.
idle() {
  bench_start "$bench_release"
  sleep 2
  su_psql -d "$PGDATABASE" -qAt -c "SELECT pg_stat_statements_reset()" >/dev/null
  sleep "$WINDOW"
  su_psql -d "$PGDATABASE" -qAt -F ' ' -c "SELECT calls, round(mean_exec_time::numeric, 3), left(regexp_replace(query, '\s+', ' ', 'g'), 60)
    FROM pg_stat_statements WHERE query ~ 'reminder_' ORDER BY total_exec_time DESC" | sed 's/^/   /'
  su_psql -d "$PGDATABASE" -qAt -F ' ' -c "SELECT (SELECT calls FROM pg_stat_statements WHERE query LIKE 'SELECT count(*) FROM reminder_delivery WHERE state%'),
    round(sum(total_exec_time)::numeric, 1) FROM pg_stat_statements WHERE query ~ 'reminder_'" |
    while read -r checks ms; do
      awk -v c="$checks" -v ms="$ms" -v n="$IDLE" -v u="$USERS" -v what="$1" 'BEGIN {
        printf "## idle: %d checks over %d reminders none due, %d users with settings, %s: %.3f ms of statement time per check\n", c, n, u, what, ms / c }'
    done
  bench_stop
}
idle "the $PER sent ones still overdue (not marked done)"
psql -qAt -c "DELETE FROM thing_notification WHERE notification_date < now()" >/dev/null
idle "nothing overdue"
