#!/usr/bin/env bash
# Logins beside photographs: the time of one login alone, then while eight clients upload
# photographs at the 100-megapixel limit without pause (a 10000 x 10000 JPEG each), and the
# time of one 4000 x 3000 upload alone and while 32 clients log in. Each lane of workers has
# threads of its own, so neither kind of work waits in the other's queue.
#   bench/lanes.sh        (a throwaway PostgreSQL of scripts/pg; N=20 requests per figure)
# SERVER=BINARY measures that server binary instead of the release build of this tree.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
port=${PORT:-18083}
N=${N:-20}
work=$(mktemp -d "${TMPDIR:-/tmp}/cubbyhold-lanes.XXXXXX")
chmod 755 "$work"

cmake --preset release >/dev/null
cmake --build build/release -j"${CUBBYHOLD_BUILD_JOBS:-4}" --target cubbyhold cubbyhold-admin >/dev/null
binary=${SERVER:-$top/build/release/cubbyhold}

scripts/pg start "$work/pg" >/dev/null
server=
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  scripts/pg destroy "$work/pg" >/dev/null 2>&1 || true
  if [ -n "$mounted" ]; then umount "$work/tree/web/public/files"; fi
  rm -rf "$work"
}
trap cleanup EXIT
# shellcheck disable=SC1091
source "$work/pg/env"

mkdir -p "$work/tree/cmd/app" "$work/tree/web/public/files"
# Uploads are refused while the disk is nearly full: as root, the photographs get a file system
# of their own, so the figures do not depend on the machine's disk.
mounted=
if [ "$(id -u)" -eq 0 ] && mount -t tmpfs -o size=2g cubbyhold-lanes "$work/tree/web/public/files"; then
  mounted=1
fi
cat >"$work/tree/.env" <<ENV
APP_PORT=$port
DB_HOST=$PGHOST
DB_PORT=$PGPORT
DB_NAME=$PGDATABASE
DB_USER=$PGUSER
DB_PASSWORD=$PGPASSWORD
JWT_SECRET_KEY=$(openssl rand -hex 24)
JWT_LIFETIME=86400
ENV
admin() { (cd "$work/tree/cmd/app" && "$top/build/release/cubbyhold-admin" -config ../../.env "$@"); }
admin migrate
echo bench-password | admin user add bench 2>/dev/null
(cd "$work/tree/cmd/app" && exec "$binary" -config ../../.env) &
server=$!
until (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do sleep 0.05; done

base=http://127.0.0.1:$port
login() {
  curl -s -o /dev/null -w '%{time_total}\n' -H 'Content-Type: application/json' \
    -d '{"username":"bench","password":"bench-password"}' "$base/api/v1/auth/login"
}
token=$(curl -s -H 'Content-Type: application/json' -d '{"username":"bench","password":"bench-password"}' \
  "$base/api/v1/auth/login" | sed 's/.*"token":"\([^"]*\)".*/\1/')
place=$(curl -s -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
  -d '{"title":"bench"}' "$base/api/v1/places" | sed 's/.*"id":\([0-9]*\).*/\1/')
upload() {
  curl -s -o /dev/null -w '%{time_total}\n' -H "Authorization: Bearer $token" -F "place_id=$place" \
    -F "files=@$1;filename=$2" "$base/api/v1/images"
}
stats() { sort -n | awk '{a[NR]=$1} END {printf "median %.3f s, max %.3f s", a[int((NR+1)/2)], a[NR]}'; }

vips black "$work/big.v" 10000 10000 --bands 3
vips gaussnoise "$work/noise.v" 10000 10000 --sigma 8 --mean 128
vips add "$work/big.v" "$work/noise.v" "$work/sum.v"
vips gaussblur "$work/sum.v" "$work/big.jpg[Q=60]" 4 --precision integer
/usr/bin/python3 "${RIG:-$top/../shared/bench}/images/mkfixture.py" "$work/photo.jpg"
echo "## fixtures: 10000x10000 JPEG $(($(stat -c %s "$work/big.jpg") / 1024)) KiB, 4000x3000 JPEG $(($(stat -c %s "$work/photo.jpg") / 1024)) KiB"

login >/dev/null
alone=$(for _ in $(seq "$N"); do login; done | stats)
end=$(( $(date +%s) + 600 ))
pids=()
for _ in 1 2 3 4 5 6 7 8; do
  ( while [ "$(date +%s)" -lt "$end" ] && [ ! -e "$work/stop" ]; do upload "$work/big.jpg" big.jpg >>"$work/big.times"; done ) &
  pids+=($!)
done
sleep 3
beside=$(for _ in $(seq "$N"); do login; done | stats)
touch "$work/stop"
wait "${pids[@]}"
echo "## login alone: $alone"
echo "## login beside 8 uploads at 100 MP: $beside (uploads: $(stats <"$work/big.times"))"
echo "## photographs stored: $(ls "$work/tree/web/public/files" | grep -vc -- -small)"

upload "$work/photo.jpg" warm.jpg >/dev/null
alone=$(for _ in $(seq "$N"); do upload "$work/photo.jpg" photo.jpg; done | stats)
cat >"$work/login.lua" <<'LUA'
wrk.method = "POST"
wrk.body = '{"username":"bench","password":"bench-password"}'
wrk.headers["Content-Type"] = "application/json"
LUA
wrk -t2 -c32 -d60s -s "$work/login.lua" "$base/api/v1/auth/login" >"$work/login.out" &
logins=$!
sleep 2
beside=$(for _ in $(seq "$N"); do upload "$work/photo.jpg" photo.jpg; done | stats)
kill "$logins" 2>/dev/null || true
wait "$logins" 2>/dev/null || true
echo "## upload 4000x3000 alone: $alone"
echo "## upload 4000x3000 beside 32 clients logging in: $beside"
echo "## peak RSS $(awk '/VmHWM/{print $2 / 1024, "MiB"}' /proc/$server/status)"
