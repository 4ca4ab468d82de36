#!/usr/bin/env bash
# What staying signed in costs: the median of N (20) sequential logins, device session sign-ins
# and refreshes as one client sees them, then wrk holding CONNS (16) connections for DURATION
# (10s) on each of: the token check (a read of the user table), the refresh of one session
# (every tab of a household at once) and the refreshes of SESSIONS (50) users' sessions taken
# in turn. One user's sessions are handed distinct tokens, at most one a second, so a user's
# sessions refreshing at once wait for each other: each session here is another user's.
#   bench/sessions.sh       (a throwaway PostgreSQL of scripts/pg; the release build of this tree)
# Takes the bench lock like every benchmark here.
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
port=${PORT:-$(bench_free_port)}
n=${N:-20}
conns=${CONNS:-16}
duration=${DURATION:-10s}
sessions=${SESSIONS:-50}

bench_build cubbyhold cubbyhold-admin
bench_tree sessions
# The cluster runs as its own user, which must reach its directory.
chmod 755 "$tree"
scripts/pg start "$tree/pg" >/dev/null
bench_on_exit 'scripts/pg destroy "$tree/pg" >/dev/null 2>&1 || true'
# shellcheck disable=SC1091
source "$tree/pg/env"
bench_env "$tree/.env"
admin() { (cd "$tree/cmd/app" && "$top/build/release/cubbyhold-admin" -config ../../.env "$@"); }
admin migrate
for i in $(seq 0 "$sessions"); do echo bench-password | admin user add "bench$i" 2>/dev/null; done
bench_start --log /dev/null "$bench_release"
base=http://127.0.0.1:$port
body='{"username":"bench0","password":"bench-password"}'

# median ROUTE [CURL ARG...]: the median time of n POSTs, in milliseconds.
median() {
  local route=$1
  shift
  for _ in $(seq "$n"); do
    curl -s -o /dev/null -w '%{time_total}\n' -X POST -H 'Content-Type: application/json' "$@" "$base$route"
  done | sort -n | awk '{t[NR] = $1} END {printf "%.2f", t[int((NR + 1) / 2)] * 1000}'
}
secret() {
  curl -s -D - -o /dev/null -X POST -H 'Content-Type: application/json' -d "${1:-$body}" "$base/auth/session" |
    sed -n 's/^Set-Cookie: cubbyhold_session=\([A-Za-z0-9]*\);.*/\1/p'
}

one=$(secret)
token=$(curl -s -X POST -H 'Content-Type: application/json' -d "$body" "$base/api/v1/auth/login" | jq -r .token)
printf '%-34s %10s\n' 'one client, sequential' 'median ms'
printf '%-34s %10s\n' 'POST /api/v1/auth/login' "$(median /api/v1/auth/login -d "$body")"
printf '%-34s %10s\n' 'POST /auth/session' "$(median /auth/session -d "$body")"
printf '%-34s %10s\n' 'POST /auth/refresh' "$(median /auth/refresh -d '{}' -H "Cookie: cubbyhold_session=$one")"

for i in $(seq "$sessions"); do secret "{\"username\":\"bench$i\",\"password\":\"bench-password\"}"; done >"$tree/secrets"
cat >"$tree/refresh.lua" <<'LUA'
local secrets, i = {}, 0
for line in io.lines(os.getenv("SECRETS")) do secrets[#secrets + 1] = line end
request = function()
  i = i % #secrets + 1
  return wrk.format("POST", "/auth/refresh", {["Content-Type"] = "application/json",
    ["Cookie"] = "cubbyhold_session=" .. secrets[i]}, "{}")
end
LUA
echo "$one" >"$tree/one"
load() {
  wrk -t2 -c"$conns" -d"$duration" --latency "$@" 2>&1 |
    awk '/Requests\/sec/ {rps = $2} /^ +99%/ {p99 = $2} /Non-2xx/ {bad = $NF}
         END {printf "%10.0f %10s %8s\n", rps, p99, bad ? bad : 0}'
}
printf '\n%-34s %10s %10s %8s\n' "wrk, $conns connections" 'req/s' p99 'non-2xx'
printf '%-34s %s\n' 'GET /api/v1/auth/check' "$(load -H "Authorization: Bearer $token" "$base/api/v1/auth/check")"
printf '%-34s %s\n' 'POST /auth/refresh, one session' "$(SECRETS=$tree/one load -s "$tree/refresh.lua" "$base")"
printf '%-34s %s\n' "POST /auth/refresh, $sessions users" "$(SECRETS=$tree/secrets load -s "$tree/refresh.lua" "$base")"
