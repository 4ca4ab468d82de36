#!/usr/bin/env bash
# A burst of logins beside reads of one place, for several server binaries taken in turn within
# one run, so that their figures come from the same stretch of this shared machine:
#
#   RIG=/path/to/bench bench/login_burst.sh BINARY ...     (RIG defaults to ../shared/bench)
#
# Each round measures bcrypt cost 10 on every core (the seed's own hash, one process per core),
# then starts every binary in the given order against the rig's seeded database and loads it
# with the rig's wrk script: a short warm-up of place reads, then (a) place reads alone, (b)
# logins alone, (c) both at once, and stops it. Printed per row: place req/s and p99 alone,
# logins/s alone and as a share of bcrypt on every core, place req/s and p99 beside the logins
# and that p99 as a multiple of the one alone, logins/s beside the reads, and the 1-minute load
# average of the machine when the row ends. Medians per binary follow the rounds.
# ROUNDS (3), DURATION (5s), CONNS (64, both loads), THREADS (4 per wrk) shorten or lengthen it.
# Starts the rig's cluster when it is stopped (and stops it again at the end); waits for the
# bench lock like every benchmark here.
[ $# -gt 0 ] || { echo "usage: $0 BINARY ..." >&2; exit 2; }
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
port=${PORT:-$(bench_free_port)}
rounds=${ROUNDS:-3}
duration=${DURATION:-5s}
conns=${CONNS:-64}
threads=${THREADS:-4}

bench_tree login-burst
if ! "$rig/pg.sh" status >/dev/null 2>&1; then
  # Without the lock's descriptor: the cluster would hold the lock for as long as it runs.
  bench_unlocked env TMPDIR=/tmp "$rig/pg.sh" start >/dev/null
  bench_on_exit 'TMPDIR=/tmp "$rig/pg.sh" stop >/dev/null || true'
fi
bench_rig
bench_env "$tree/.env" -DB_MAX_OPEN_CONNS
base=http://127.0.0.1:$port

# The ids and the token come from the first server; every later one shares database and secret.
bench_start --log /dev/null "$1"
disc=$(/usr/bin/python3 "$rig/api_discover.py" "$base" --ids "$tree/ids")
bench_stop
token=$(jq -r .token <<<"$disc")
root=$(jq -r .root <<<"$disc")
mid=$(jq -r .mid <<<"$disc")
hash=$(psql -XtAc "SELECT password FROM \"user\" WHERE username = 'bench'")

# load MODE DURATION OUT: one wrk load of the rig's script; OUT gets "req/s p99_ms".
load() {
  wrk -t"$threads" -c"$conns" -d"$2" --timeout 10s -s "$rig/lua/api.lua" "$base" -- \
    "$1" "$token" "$tree/ids" "$root" "$mid" bench bench-password - 2>&1 |
    awk '/^RESULT/ {printf "%.0f %.2f\n", $2 / ($3 / 1e6), $6 / 1000; found = 1}
         END {if (!found) print "0 0"}' >"$3"
}

rows=$tree/rows
printf '%-5s %-36s %9s %8s %8s %6s %9s %8s %6s %8s %8s %6s\n' round server 'place/s' 'p99 ms' \
  'login/s' share 'place/s+' 'p99+ ms' 'p99 x' 'login/s+' bcrypt/s load1
for round in $(seq "$rounds"); do
  bcrypt=$(/usr/bin/python3 -W ignore - "$(nproc)" "$hash" <<'EOF'
import crypt, multiprocessing as mp, sys, time
procs, h = int(sys.argv[1]), sys.argv[2]
def work(seconds):
    n, end = 0, time.time() + seconds
    while time.time() < end:
        crypt.crypt("bench-password", h); n += 1
    return n
with mp.Pool(procs) as p:
    t = time.time(); total = sum(p.map(work, [3] * procs)); print(f"{total / (time.time() - t):.0f}")
EOF
  )
  for bin in "$@"; do
    bench_start --log /dev/null "$bin"
    load place 2s "$tree/warm"
    load place "$duration" "$tree/a"
    load login "$duration" "$tree/b"
    load place "$duration" "$tree/c" &
    beside=$!
    load login "$duration" "$tree/d"
    wait "$beside"
    bench_stop
    read -r a_rps a_p99 <"$tree/a"
    read -r b_rps _ <"$tree/b"
    read -r c_rps c_p99 <"$tree/c"
    read -r d_rps _ <"$tree/d"
    load1=$(cut -d' ' -f1 /proc/loadavg)
    awk -v r="$round" -v s="$bin" -v ar="$a_rps" -v ap="$a_p99" -v br="$b_rps" -v cr="$c_rps" \
      -v cp="$c_p99" -v dr="$d_rps" -v bc="$bcrypt" -v l="$load1" 'BEGIN {
        printf "%-5s %-36s %9d %8.2f %8d %6.2f %9d %8.2f %6.1f %8d %8d %6.1f\n",
          r, s, ar, ap, br, br / bc, cr, cp, (ap > 0 ? cp / ap : 0), dr, bc, l }' | tee -a "$rows"
  done
done

echo "medians:"
for bin in "$@"; do
  awk -v s="$bin" '$2 == s' "$rows" | awk -v s="$bin" '
    function median(col,   n, i, j, t, v) {
      n = 0
      for (i = 1; i <= NR; i++) v[++n] = row[i, col]
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
      return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    { for (c = 3; c <= NF; c++) row[NR, c] = $c }
    END {
      printf "%-5s %-36s %9d %8.2f %8d %6.2f %9d %8.2f %6.1f %8d %8d %6.1f\n", "med", s,
        median(3), median(4), median(5), median(6), median(7), median(8), median(9), median(10),
        median(11), median(12) }'
done
