#!/usr/bin/env bash
# The measurements the shared rig does not make, on the same seeded database, each beside its
# reference in the same run:
#   search     GET /api/v1/things/search/{text} vs pgbench running the same SELECT
#   login      p99 of GET one place alone, then while 32 clients log in continuously
#   uploads    a 4000x3000 photograph stored as 1000x750: server time vs ImageMagick, PSNR of
#              the lossless output (shrink and enlarge) vs Pillow's LANCZOS, RSS growth, and the
#              p99 of GET one place while 8 uploads run
#   idle       resident memory with 1,000 idle keep-alive connections (first, on a fresh process)
#   start      time from exec to listening, and idle resident memory
# RIG=/path/to/bench bench/extra.sh (RIG defaults to ../shared/bench; its cluster seeded).
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
port=${PORT:-18082}
D=${D:-10s}
PY=/usr/bin/python3

bench_build cubbyhold
bench_rig
bench_tree extra
bench_env "$tree/.env" -DB_MAX_CONN_LIFETIME -DB_MAX_IDLE_CONN_LIFETIME -BASIC_AUTH_USER \
  -BASIC_AUTH_PASSWORD
start=$(date +%s%N)
bench_start "$bench_release"
echo "## start: $(( ($(date +%s%N) - start) / 1000000 )) ms from exec to listening; idle RSS $(awk '/VmRSS/{print $2, $3}' /proc/$server/status)"

echo "## idle: 1,000 keep-alive connections, each after one request"
rss=$("$PY" - "$port" "$server" <<'PYEOF'
import socket, sys, time
port, pid = int(sys.argv[1]), sys.argv[2]
conns = []
for _ in range(1000):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(b"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n")
    conns.append(s)
for s in conns:
    s.recv(65536)
time.sleep(1)
print(next(l.split()[1] for l in open(f"/proc/{pid}/status") if l.startswith("VmRSS")))
PYEOF
)
echo "RSS with 1,000 idle connections: $((rss / 1024)) MiB"

base=http://127.0.0.1:$port
token=$(curl -s -H 'Content-Type: application/json' -d '{"username":"bench","password":"bench-password"}' \
  "$base/api/v1/auth/login" | sed 's/.*"token":"\([^"]*\)".*/\1/')
auth="Authorization: Bearer $token"
p99() { grep -E '^ +99%' | awk '{print $2}'; }
rate() { grep 'Requests/sec' | awk '{print $2}'; }

echo "## search: GET /api/v1/things/search/lamp, wrk -t4 -c64 -d$D vs pgbench -M prepared -c64 -j4"
echo "SELECT t.id, t.title, t.description, t.created_at, t.updated_at, p.place_id FROM thing t JOIN place_thing p ON p.thing_id = t.id WHERE t.title ILIKE '%lamp%' OR t.description ILIKE '%lamp%' ORDER BY t.updated_at DESC" >"$tree/search.sql"
out=$(wrk -t4 -c64 -d"$D" --latency -H "$auth" "$base/api/v1/things/search/lamp")
pg=$(pgbench -n -M prepared -c64 -j4 -T"${D%s}" -f "$tree/search.sql" 2>/dev/null | awk '/^tps = /{print $3}')
echo "cubbyhold $(echo "$out" | rate) req/s (p99 $(echo "$out" | p99)); pgbench $pg tps"

echo "## login: p99 of GET /api/v1/places/111 (wrk -t2 -c32), alone and beside 32 clients logging in"
alone=$(wrk -t2 -c32 -d"$D" --latency -H "$auth" "$base/api/v1/places/111")
cat >"$tree/login.lua" <<'LUA'
wrk.method = "POST"
wrk.body = '{"username":"bench","password":"bench-password"}'
wrk.headers["Content-Type"] = "application/json"
LUA
wrk -t2 -c32 -d"$(( ${D%s} + 4 ))s" -s "$tree/login.lua" "$base/api/v1/auth/login" >"$tree/login.out" &
logins=$!
sleep 2
beside=$(wrk -t2 -c32 -d"$D" --latency -H "$auth" "$base/api/v1/places/111")
wait "$logins"
echo "alone: $(echo "$alone" | rate) req/s p99 $(echo "$alone" | p99); with logins: $(echo "$beside" | rate) req/s p99 $(echo "$beside" | p99); logins $(rate <"$tree/login.out") /s"

echo "## uploads"
fix="$tree/photo-4000x3000.jpg"
"$PY" "$rig/images/mkfixture.py" "$fix"
upload() {  # file name-as-sent
  curl -s -o /dev/null -w '%{time_total}' -H "$auth" -F place_id=1 -F "files=@$1;filename=$2" "$base/api/v1/images"
}
rss_before=$(awk '/VmRSS/{print $2}' /proc/$server/status)
upload "$fix" warm.jpg >/dev/null
times=()
for _ in 1 2 3 4 5; do times+=("$(upload "$fix" photo.jpg)"); done
hwm=$(awk '/VmHWM/{print $2}' /proc/$server/status)
im=$(for _ in 1 2 3; do /usr/bin/time -f %e /usr/bin/convert "$fix" -filter Lanczos -resize '1000x750!' -quality 95 "$tree/im.jpg" 2>&1; done | sort -n | sed -n 2p)
echo "upload 4000x3000 JPEG -> 1000x750 JPEG: request times ${times[*]} s (median of 5 $(printf '%s\n' "${times[@]}" | sort -n | sed -n 3p) s); ImageMagick convert median $im s"
echo "RSS before the uploads $((rss_before / 1024)) MiB, peak after $((hwm / 1024)) MiB"

upload "$fix" shrink.png >/dev/null
"$PY" "$rig/images/pil_resize.py" "$fix" "$tree/pil-shrink.png" --size 1000x750
/usr/bin/convert "$fix" -resize '500x500!' "$tree/small.png"
upload "$tree/small.png" enlarge.png >/dev/null
"$PY" "$rig/images/pil_resize.py" "$tree/small.png" "$tree/pil-enlarge.png" --size 800x800
stored_shrink=$(ls -t "$tree"/web/public/files/*.png | grep -v -- -small.png | sed -n 2p)
stored_enlarge=$(ls -t "$tree"/web/public/files/*.png | grep -v -- -small.png | sed -n 1p)
echo "PSNR vs Pillow LANCZOS, lossless: shrink $("$PY" "$rig/images/psnr.py" "$tree/pil-shrink.png" "$stored_shrink" | cut -f2) dB, enlarge $("$PY" "$rig/images/psnr.py" "$tree/pil-enlarge.png" "$stored_enlarge" | cut -f2) dB"

alone=$(wrk -t2 -c32 -d"$D" --latency -H "$auth" "$base/api/v1/places/111")
end=$(( $(date +%s) + ${D%s} + 3 ))
pids=()
for _ in 1 2 3 4 5 6 7 8; do
  ( while [ "$(date +%s)" -lt "$end" ]; do upload "$fix" load.jpg >/dev/null; done ) &
  pids+=($!)
done
sleep 2
beside=$(wrk -t2 -c32 -d"$D" --latency -H "$auth" "$base/api/v1/places/111")
wait "${pids[@]}"
echo "GET one place p99 alone $(echo "$alone" | p99), beside 8 uploads $(echo "$beside" | p99)"

