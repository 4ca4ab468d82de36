#!/usr/bin/env bash
# Times backup and restore on the shared benchmark rig's seeded database, with one photograph
# file (PHOTO_KB kilobytes of incompressible bytes, like a JPEG) for each of its image rows, and
# takes the service's peak resident memory while it streams the same archive.
#
#   RIG=/path/to/bench bench/backup.sh        (RIG defaults to ../shared/bench)
#
# Needs the rig's cluster running and seeded (RIG/pg.sh start; RIG/seed.py). The restore goes
# into a database of its own on the rig's cluster (restore_bench), made and dropped again
# through the cluster's superuser on its socket directory.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
rig=$(cd "${RIG:-$top/../shared/bench}" && pwd)
port=${PORT:-$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')}
photo_kb=${PHOTO_KB:-150}

cmake --preset release >/dev/null
cmake --build build/release -j4 --target cubbyhold cubbyhold-admin >/dev/null
admin=$top/build/release/cubbyhold-admin

eval "$("$rig/pg.sh" env)"
# The rig's database has its own schema: add what the service reads.
bench/rig_schema.sh
# The service's DB_* variables would override its configuration files; keep them apart.
db_host=$DB_HOST db_port=$DB_PORT db_name=$DB_NAME db_user=$DB_USER db_password=$DB_PASSWORD
unset DB_HOST DB_PORT DB_NAME DB_USER DB_PASSWORD
pgdir=${BENCH_PG_DIR:-${TMPDIR:-/tmp}/bench-pg}
su_psql() {
  if [ "$(id -u)" -eq 0 ]; then
    (cd / && runuser -u postgres -- psql -Xq -h "$pgdir" -p "$db_port" -U postgres -d postgres "$@")
  else
    psql -Xq -h "$pgdir" -p "$db_port" -U postgres -d postgres "$@"
  fi
}
tree=$(mktemp -d "${TMPDIR:-/tmp}/cubbyhold-backup-bench.XXXXXX")
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  su_psql -c "DROP DATABASE IF EXISTS restore_bench" 2>/dev/null || true
  rm -rf "$tree"
}
trap cleanup EXIT
mkdir -p "$tree/cmd/app" "$tree/web/public/files" "$tree/restored"
env_file() {
  cat <<ENV
APP_PORT=$port
DB_HOST=$db_host
DB_PORT=$db_port
DB_NAME=$1
DB_USER=$db_user
DB_PASSWORD=$db_password
DB_MAX_OPEN_CONNS=16
DB_MAX_IDLE_CONNS=16
DB_MAX_CONN_LIFETIME=0
DB_MAX_IDLE_CONN_LIFETIME=0
JWT_SECRET_KEY=$(openssl rand -hex 24)
JWT_LIFETIME=86400
CORS_ALLOW_ORIGING=
CORS_ALLOW_METHODS=
BASIC_AUTH_USER=
BASIC_AUTH_PASSWORD=
SMTP_HOST=
SMTP_PORT=
SMTP_USER=
SMTP_PASSWORD=
ERRORS_EMAIL=
ENV
}
env_file "$db_name" >"$tree/.env"
env_file restore_bench >"$tree/restore.env"

psql -XAt -c "SELECT image FROM place_image UNION SELECT image FROM thing_image" |
  python3 -c '
import os, sys
root, size = sys.argv[1], int(sys.argv[2]) * 1024
for name in sys.stdin.read().split():
    with open(root + name, "wb") as f:
        f.write(os.urandom(size))
' "$tree/web/public" "$photo_kb"
files=$(find "$tree/web/public/files" -type f | wc -l)
echo "photograph files: $files x ${photo_kb} KiB"

cd "$tree/cmd/app"
start=$(date +%s.%N)
"$admin" backup --output "$tree/backup.tar.zst" 2>"$tree/backup.log"
end=$(date +%s.%N)
echo "backup:  $(echo "$end - $start" | bc) s, archive $(stat -c %s "$tree/backup.tar.zst") bytes"
tail -n 1 "$tree/backup.log"

su_psql -c "DROP DATABASE IF EXISTS restore_bench" -c "CREATE DATABASE restore_bench OWNER $db_user TEMPLATE template0"
"$admin" -config "$tree/restore.env" migrate
start=$(date +%s.%N)
"$admin" -config "$tree/restore.env" -public "$tree/restored" \
  restore "$tree/backup.tar.zst" 2>"$tree/restore.log"
end=$(date +%s.%N)
echo "restore: $(echo "$end - $start" | bc) s"
tail -n 1 "$tree/restore.log"
su_psql -c "DROP DATABASE restore_bench"

"$top/build/release/cubbyhold" &
server_pid=$!
for _ in $(seq 100); do
  curl -s -o /dev/null "http://127.0.0.1:$port/" && break
  sleep 0.1
done
kill -0 "$server_pid"
token=$(curl -sf -H 'Content-Type: application/json' \
  -d '{"username":"bench","password":"bench-password"}' \
  "http://127.0.0.1:$port/api/v1/auth/login" | python3 -c 'import json,sys; print(json.load(sys.stdin)["token"])')
# Warm the pool and the allocator with ordinary requests first, so idle means serving.
for _ in $(seq 50); do
  curl -s -o /dev/null -H "Authorization: Bearer $token" "http://127.0.0.1:$port/api/v1/tags"
done
idle=$(awk '/VmRSS/ {print $2}' "/proc/$server_pid/status")
start=$(date +%s.%N)
curl -sSf -H "Authorization: Bearer $token" -o "$tree/streamed.tar.zst" \
  "http://127.0.0.1:$port/api/v1/backup"
end=$(date +%s.%N)
peak=$(awk '/VmHWM/ {print $2}' "/proc/$server_pid/status")
echo "streamed route: $(echo "$end - $start" | bc) s, $(stat -c %s "$tree/streamed.tar.zst") bytes"
echo "service memory: idle ${idle} KiB, peak during the stream ${peak} KiB, above idle $((peak - idle)) KiB"
