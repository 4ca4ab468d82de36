#!/usr/bin/env bash
# One user's login beside a flood of wrong-password logins for another name: the time of the
# login alone, then while wrk holds CONNS connections (1024) sending the flood without pause,
# and the flood's own figures (answers per second, how many were refused at once).
#   bench/login_flood.sh    (a throwaway PostgreSQL of scripts/pg; N=20 logins per figure)
# SERVER=BINARY measures that server binary instead of the release build of this tree.
# NORMAL_CLASS=1 moves the server's idle-class threads (the worker lanes) to the normal class
# while the flood runs, to show what the lane's scheduling class costs a login beside it. Run
# it inside flock /tmp/cubbyhold-bench.lock like every benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
port=${PORT:-$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')}
N=${N:-20}
conns=${CONNS:-1024}
threads=${THREADS:-4}
duration=${DURATION:-30s}
work=$(mktemp -d "${TMPDIR:-/tmp}/cubbyhold-login-flood.XXXXXX")
chmod 755 "$work"

cmake --preset release >/dev/null
cmake --build build/release -j"${CUBBYHOLD_BUILD_JOBS:-3}" --target cubbyhold cubbyhold-admin >/dev/null
binary=${SERVER:-$top/build/release/cubbyhold}

scripts/pg start "$work/pg" >/dev/null
server=
flood=
cleanup() {
  if [ -n "$flood" ]; then kill "$flood" 2>/dev/null || true; wait "$flood" 2>/dev/null || true; fi
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  scripts/pg destroy "$work/pg" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
# shellcheck disable=SC1091
source "$work/pg/env"

mkdir -p "$work/tree/cmd/app" "$work/tree/web/public/files"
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
echo victim-password | admin user add victim 2>/dev/null
ulimit -n "$(ulimit -Hn)"
(cd "$work/tree/cmd/app" && exec "$binary" -config ../../.env) &
server=$!
until (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do sleep 0.05; done

base=http://127.0.0.1:$port
login() {
  curl -s -o /dev/null -w '%{http_code} %{time_total}\n' -H 'Content-Type: application/json' \
    -d '{"username":"bench","password":"bench-password"}' "$base/api/v1/auth/login"
}
# Logins a fifth of a second apart; every one must be 200.
logins() {
  for _ in $(seq "$N"); do login; sleep 0.2; done | sort -k2 -n | awk '
    $1 != 200 { bad++ } { t[NR] = $2 * 1000 }
    END { printf "median %.1f ms, max %.1f ms%s", t[int((NR + 1) / 2)], t[NR], (bad ? ", " bad " not 200" : "") }'
}

login >/dev/null
alone=$(logins)
cat >"$work/flood.lua" <<'LUA'
wrk.method = "POST"
wrk.body = '{"username":"victim","password":"wrong"}'
wrk.headers["Content-Type"] = "application/json"
local threads = {}
function setup(thread) table.insert(threads, thread) end
function init(args) refused = 0; hashed = 0 end
function response(status, headers, body)
  if status == 429 then refused = refused + 1 elseif status == 403 then hashed = hashed + 1 end
end
function done(summary, latency, requests)
  local r, h = 0, 0
  for _, t in ipairs(threads) do r = r + t:get("refused"); h = h + t:get("hashed") end
  io.write(string.format("STATUSES %d %d\n", r, h))
end
LUA
wrk -t"$threads" -c"$conns" -d"$duration" --timeout 30s --latency -s "$work/flood.lua" \
  "$base/api/v1/auth/login" >"$work/flood.out" 2>&1 &
flood=$!
if [ "${NORMAL_CLASS:-0}" = 1 ]; then
  # A lane's thread lowers itself once, at its first task: look again while the flood runs.
  (
    while kill -0 "$flood" 2>/dev/null; do
      for task in /proc/"$server"/task/*; do
        if chrt -p "${task##*/}" 2>/dev/null | grep -q SCHED_IDLE; then chrt -o -p 0 "${task##*/}"; fi
      done
      sleep 0.5
    done
  ) &
fi
sleep 3
beside=$(logins)
wait "$flood"
flood=
echo "## login alone: $alone"
echo "## login beside $conns connections flooding one name: $beside"
echo "## the flood: $(awk '/Requests\/sec/ {r = $2} /50%/ {p = $2} /99%/ {q = $2} /^STATUSES/ {x = $2; h = $3}
  END {printf "%s answers/s (p50 %s, p99 %s): %s refused 429, %s hashed 403", r, p, q, x, h}' "$work/flood.out")"
