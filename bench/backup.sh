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
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
port=${PORT:-$(bench_free_port)}
photo_kb=${PHOTO_KB:-150}

bench_build cubbyhold cubbyhold-admin
admin=$top/build/release/cubbyhold-admin

bench_rig
bench_tree backup-bench
bench_on_exit 'bench_su_psql -d postgres -c "DROP DATABASE IF EXISTS restore_bench" 2>/dev/null || true'
mkdir -p "$tree/restored"
# The optional keys named and empty: no metrics login, no mail, the default CORS answers.
off=(CORS_ALLOW_ORIGING= CORS_ALLOW_METHODS= BASIC_AUTH_USER= BASIC_AUTH_PASSWORD= SMTP_HOST=
  SMTP_PORT= SMTP_USER= SMTP_PASSWORD= ERRORS_EMAIL=)
bench_env "$tree/.env" DB_MAX_OPEN_CONNS=16 DB_MAX_IDLE_CONNS=16 "${off[@]}"
bench_env "$tree/restore.env" DB_NAME=restore_bench DB_MAX_OPEN_CONNS=16 DB_MAX_IDLE_CONNS=16 \
  "${off[@]}"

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

bench_su_psql -d postgres -c "DROP DATABASE IF EXISTS restore_bench" \
  -c "CREATE DATABASE restore_bench OWNER $PGUSER TEMPLATE template0"
"$admin" -config "$tree/restore.env" migrate
start=$(date +%s.%N)
"$admin" -config "$tree/restore.env" -public "$tree/restored" \
  restore "$tree/backup.tar.zst" 2>"$tree/restore.log"
end=$(date +%s.%N)
echo "restore: $(echo "$end - $start" | bc) s"
tail -n 1 "$tree/restore.log"
bench_su_psql -d postgres -c "DROP DATABASE restore_bench"

bench_start "$bench_release"
token=$(curl -sf -H 'Content-Type: application/json' \
  -d '{"username":"bench","password":"bench-password"}' \
  "http://127.0.0.1:$port/api/v1/auth/login" | python3 -c 'import json,sys; print(json.load(sys.stdin)["token"])')
# Warm the pool and the allocator with ordinary requests first, so idle means serving.
for _ in $(seq 50); do
  curl -s -o /dev/null -H "Authorization: Bearer $token" "http://127.0.0.1:$port/api/v1/tags"
done
idle=$(awk '/VmRSS/ {print $2}' "/proc/$server/status")
start=$(date +%s.%N)
curl -sSf -H "Authorization: Bearer $token" -o "$tree/streamed.tar.zst" \
  "http://127.0.0.1:$port/api/v1/backup"
end=$(date +%s.%N)
peak=$(awk '/VmHWM/ {print $2}' "/proc/$server/status")
echo "streamed route: $(echo "$end - $start" | bc) s, $(stat -c %s "$tree/streamed.tar.zst") bytes"
echo "service memory: idle ${idle} KiB, peak during the stream ${peak} KiB, above idle $((peak - idle)) KiB"
