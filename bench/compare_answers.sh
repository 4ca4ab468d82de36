#!/usr/bin/env bash
# Runs two builds of the service on one seeded database and compares their answers to the list
# routes byte for byte, in several time zones (half-hour offsets and summer time among them):
#
#   bench/compare_answers.sh OLD_BINARY [NEW_BINARY]     (NEW defaults to the release build)
#
# Starts its own throwaway cluster (scripts/pg) with our migrations, fills it with the shared
# rig's seed (small by default: SEED_FLAGS), and prints each address whose answers differ;
# exits non-zero if any do.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
# The rig sits beside the checkout, or beside the directory of worktrees.
rig=${RIG:-$top/../shared/bench}
if [ ! -d "$rig" ]; then rig=$top/../../shared/bench; fi
rig=$(cd "$rig" && pwd)
old=$(realpath "$1")
new=$(realpath "${2:-build/release/cubbyhold}")
seed_flags=${SEED_FLAGS:---places 300 --roots 5 --things 6000 --tags 40 --thing-tags 12000 --images 200 --notifications 800}

work=$(mktemp -d /tmp/cubbyhold-compare.XXXXXX)
# The cluster runs as the postgres user when we are root: it must reach its directory.
chmod 755 "$work"
pids=()
cleanup() {
  set +e
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  scripts/pg destroy "$work/pg" >/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

scripts/pg start "$work/pg" >/dev/null
# shellcheck disable=SC1091
source "$work/pg/env"
for migration in db/migrations/*.sql; do
  psql -X1q -v ON_ERROR_STOP=1 -f "$migration" >/dev/null
done
# shellcheck disable=SC2086
/usr/bin/python3 "$rig/seed.py" $seed_flags >/dev/null

free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Starts BINARY in a tree of its own, listening on port (not in a subshell: the pid is kept for
# the clean-up).
start() {
  local name=$1 binary=$2
  port=$(free_port)
  mkdir -p "$work/$name/cmd/app" "$work/$name/web/public/files"
  cat >"$work/$name/.env" <<ENV
APP_PORT=$port
DB_HOST=$PGHOST
DB_PORT=$PGPORT
DB_NAME=$PGDATABASE
DB_USER=$PGUSER
DB_PASSWORD=$PGPASSWORD
DB_MAX_OPEN_CONNS=8
DB_MAX_IDLE_CONNS=8
JWT_SECRET_KEY=compare-answers-secret-0123456789abcdef
JWT_LIFETIME=86400
ENV
  (cd "$work/$name/cmd/app" && exec "$binary" -config ../../.env >"$work/$name.log" 2>&1) &
  pids+=($!)
  for _ in $(seq 1 600); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then return; fi
    sleep 0.05
  done
  echo "compare_answers: $name does not listen on $port" >&2
  cat "$work/$name.log" >&2
  exit 1
}

start old "$old"
old_port=$port
start new "$new"
new_port=$port

/usr/bin/python3 - "$old_port" "$new_port" <<'PY'
import json, sys, urllib.request, urllib.error

old, new = sys.argv[1], sys.argv[2]

def call(port, path, token=None, body=None, zone=None):
    req = urllib.request.Request(f"http://127.0.0.1:{port}{path}")
    if token:
        req.add_header("Authorization", "Bearer " + token)
    if zone is not None:
        req.add_header("Timezone", zone)
    if body is not None:
        req.add_header("Content-Type", "application/json")
        req.data = json.dumps(body).encode()
    try:
        with urllib.request.urlopen(req) as r:
            return r.status, headers(r.headers), r.read()
    except urllib.error.HTTPError as e:
        return e.code, headers(e.headers), e.read()

# Every header but the date, so the framing (Content-Length, never chunks) is compared too.
def headers(h):
    return [(k.lower(), v) for k, v in h.items() if k.lower() != "date"]

def login(port):
    st, _, raw = call(port, "/api/v1/auth/login", body={"username": "bench", "password": "bench-password"})
    assert st == 200, (port, st, raw[:200])
    return json.loads(raw)["token"]

tokens = {old: login(old), new: login(new)}
st, _, raw = call(old, "/api/v1/places", tokens[old])
places = json.loads(raw)["places"]
ids = sorted(p["id"] for p in places)
roots = sorted(p["id"] for p in places if p["parent_id"] is None)
parents = sorted({p["parent_id"] for p in places if p["parent_id"] is not None})
leaves = sorted(set(ids) - set(parents))
st, _, raw = call(old, "/api/v1/tags", tokens[old])
tags = sorted(t["id"] for t in json.loads(raw)["tags"])

paths = ["/api/v1/places/tree", "/api/v1/places", "/api/v1/tags",
         "/api/v1/things/notifications/expired", "/api/v1/reminders/upcoming",
         "/api/v1/things/place/0", "/api/v1/things/place/999999",
         "/api/v1/places/999999/nested"]
pick = lambda xs, n: xs[:: max(1, len(xs) // n)][:n]
paths += [f"/api/v1/things/place/{i}" for i in roots + pick(parents, 12) + pick(leaves, 6)]
paths += [f"/api/v1/places/{i}/nested" for i in roots[:2] + pick(parents, 6) + pick(leaves, 2)]
paths += [f"/api/v1/tags/thing/{i}" for i in (1, 2, 3, 50, 999999)]
# The due and upcoming lists, the tag pages and the other lists, in the first two zones and the
# three with odd offsets.
paths += [f"/api/v1/reminders/upcoming?days={d}" for d in (0, 7, 366)]
paths += ["/api/v1/tags/counts", "/api/v1/places/counts", "/api/v1/things/low",
          "/api/v1/things/quantities", "/api/v1/fields", "/api/v1/trash",
          "/api/v1/things/search/box", "/api/v1/find?q=box", "/api/v1/tags/999999/things"]
paths += [f"/api/v1/tags/{i}/things{q}" for i in pick(tags, 4)
          for q in ("", "?sort=newest", "?sort=changed&limit=500", "?sort=reminder&offset=3",
                    "?lang=ru&limit=7", "?sort=title&lang=en&limit=500")]
paths += [f"/api/v1/images/{kind}/{i}" for kind in ("place", "thing") for i in (1, 2, 3)]
zones = [None, "", "UTC", "Local", "Europe/Berlin", "America/New_York", "Asia/Kolkata",
         "Asia/Kathmandu", "Australia/Adelaide", "America/St_Johns", "Pacific/Chatham",
         "Europe/London", "No/Such_Zone"]
# Every path in a few zones, the large ones in all.
cases = [(p, z) for p in paths for z in (zones if p in paths[:6] or "/things/place/" in p and p.endswith(str(roots[0])) else zones[:2] + zones[4:7])]

differ = 0
statuses = {}
for path, zone in cases:
    a = call(old, path, tokens[old], zone=zone)
    statuses[a[0]] = statuses.get(a[0], 0) + 1
    b = call(new, path, tokens[new], zone=zone)
    if a != b:
        differ += 1
        print(f"DIFFER {path} Timezone={zone!r}: old {a[0]} {len(a[2])} B, new {b[0]} {len(b[2])} B")
        if a[1] != b[1]:
            print(f"  headers: old {a[1]}\n           new {b[1]}")
        for k, (x, y) in enumerate(zip(a[2], b[2])):
            if x != y:
                print(f"  first difference at byte {k}: old {a[2][max(0,k-60):k+60]!r}\n"
                      f"                              new {b[2][max(0,k-60):k+60]!r}")
                break
print(f"compare_answers: {len(cases)} addresses (old statuses {statuses}), {differ} differ")
sys.exit(1 if differ else 0)
PY
