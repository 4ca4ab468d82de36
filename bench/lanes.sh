#!/usr/bin/env bash
# Logins beside photographs: the time of one login alone, then while eight clients upload
# photographs at the 100-megapixel limit without pause (a 10000 x 10000 JPEG each), and the
# time of one 4000 x 3000 upload alone and while 32 clients log in. Each lane of workers has
# threads of its own, so neither kind of work waits in the other's queue.
#   bench/lanes.sh        (a throwaway PostgreSQL of scripts/pg; N=20 requests per figure)
# SERVER=BINARY measures that server binary instead of the release build of this tree.
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
port=${PORT:-18083}
N=${N:-20}

bench_build cubbyhold cubbyhold-admin
binary=${SERVER:-$bench_release}

bench_tree lanes
# The cluster's owner must reach its directory inside the tree.
chmod 755 "$tree"
bench_unlocked scripts/pg start "$tree/pg" >/dev/null
bench_on_exit 'scripts/pg destroy "$tree/pg" >/dev/null 2>&1 || true'
# shellcheck disable=SC1091
source "$tree/pg/env"

# Uploads are refused while the disk is nearly full: as root, the photographs get a file system
# of their own, so the figures do not depend on the machine's disk.
if [ "$(id -u)" -eq 0 ] && mount -t tmpfs -o size=2g cubbyhold-lanes "$tree/web/public/files"; then
  bench_on_exit 'umount "$tree/web/public/files"'
fi
bench_env "$tree/.env" -DB_MAX_OPEN_CONNS -DB_MAX_IDLE_CONNS -DB_MAX_CONN_LIFETIME \
  -DB_MAX_IDLE_CONN_LIFETIME -BASIC_AUTH_USER -BASIC_AUTH_PASSWORD
admin() { (cd "$tree/cmd/app" && "$top/build/release/cubbyhold-admin" -config ../../.env "$@"); }
admin migrate
echo bench-password | admin user add bench 2>/dev/null
bench_start "$binary"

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

vips black "$tree/big.v" 10000 10000 --bands 3
vips gaussnoise "$tree/noise.v" 10000 10000 --sigma 8 --mean 128
vips add "$tree/big.v" "$tree/noise.v" "$tree/sum.v"
vips gaussblur "$tree/sum.v" "$tree/big.jpg[Q=60]" 4 --precision integer
/usr/bin/python3 "$rig/images/mkfixture.py" "$tree/photo.jpg"
echo "## fixtures: 10000x10000 JPEG $(($(stat -c %s "$tree/big.jpg") / 1024)) KiB, 4000x3000 JPEG $(($(stat -c %s "$tree/photo.jpg") / 1024)) KiB"

login >/dev/null
alone=$(for _ in $(seq "$N"); do login; done | stats)
end=$(( $(date +%s) + 600 ))
pids=()
for _ in 1 2 3 4 5 6 7 8; do
  ( while [ "$(date +%s)" -lt "$end" ] && [ ! -e "$tree/stop" ]; do upload "$tree/big.jpg" big.jpg >>"$tree/big.times"; done ) &
  pids+=($!)
done
sleep 3
beside=$(for _ in $(seq "$N"); do login; done | stats)
touch "$tree/stop"
wait "${pids[@]}"
echo "## login alone: $alone"
echo "## login beside 8 uploads at 100 MP: $beside (uploads: $(stats <"$tree/big.times"))"
echo "## photographs stored: $(ls "$tree/web/public/files" | grep -vc -- -small)"

upload "$tree/photo.jpg" warm.jpg >/dev/null
alone=$(for _ in $(seq "$N"); do upload "$tree/photo.jpg" photo.jpg; done | stats)
cat >"$tree/login.lua" <<'LUA'
wrk.method = "POST"
wrk.body = '{"username":"bench","password":"bench-password"}'
wrk.headers["Content-Type"] = "application/json"
LUA
wrk -t2 -c32 -d60s -s "$tree/login.lua" "$base/api/v1/auth/login" >"$tree/login.out" &
logins=$!
sleep 2
beside=$(for _ in $(seq "$N"); do upload "$tree/photo.jpg" photo.jpg; done | stats)
kill "$logins" 2>/dev/null || true
wait "$logins" 2>/dev/null || true
echo "## upload 4000x3000 alone: $alone"
echo "## upload 4000x3000 beside 32 clients logging in: $beside"
echo "## peak RSS $(awk '/VmHWM/{print $2 / 1024, "MiB"}' /proc/$server/status)"
