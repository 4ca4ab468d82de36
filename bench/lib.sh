# shellcheck shell=bash
# What every benchmark here shares, sourced first thing by each of them:
#
#   source "$(dirname "$0")/lib.sh"
#
# It stops at the first error, moves to the top of the tree (top) and finds the shared rig
# (rig: RIG, by default ../shared/bench), then takes the bench lock (/tmp/cubbyhold-bench.lock)
# for the whole run, so that no two benchmarks load this shared machine at once: a second one
# says who holds the lock and waits for it. Started inside `flock /tmp/cubbyhold-bench.lock`
# (the older way), a script sees the lock held by its parent and does not wait for itself.
#
#   bench_rig_env             the rig's cluster in PG* (its DB_* left out: the service reads
#                             its .env alone)
#   bench_rig                 the same, and the rig's database brought to what the service
#                             reads (bench/rig_schema.sh)
#   bench_su_psql ARG...      psql as the rig cluster's superuser, over its socket
#   bench_build TARGET...     the release build of these targets (CUBBYHOLD_BUILD_JOBS, 4)
#   bench_free_port           prints a free TCP port of 127.0.0.1
#   bench_tree NAME           tree: a fresh directory laid out as the service expects
#                             (cmd/app, web/public/files), removed at exit
#   bench_env FILE [KEY=VALUE | -KEY]...
#                             writes a .env: the port (port), the PG* database, a pool of 64,
#                             connections kept for ever, a JWT secret and a /metrics login
#                             (both bench_secret); KEY=VALUE sets or adds a key, -KEY drops one
#   bench_start [--log FILE] COMMAND [ARG...]
#                             runs COMMAND ARG... -config ../../.env from $tree/cmd/app (server:
#                             its pid) and returns once it listens on port
#   bench_stop                stops that server, by its pid; also done at exit
#   bench_on_exit COMMAND     COMMAND runs at exit, after the server stops (latest first)
#   bench_unlocked COMMAND... COMMAND without the lock's descriptor: for what outlives the run
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
rig=${RIG:-$top/../shared/bench}
# Not every script needs the rig (alloc.sh may use any seeded cluster).
if [ -d "$rig" ]; then rig=$(cd "$rig" && pwd); fi
# Read by the scripts that source this.
# shellcheck disable=SC2034
bench_release=$top/build/release/cubbyhold
bench_name=$(basename "$0")
bench_secret=$(openssl rand -hex 24)
bench_lock=/tmp/cubbyhold-bench.lock
bench_lock_fd=
server=
bench_exit_hooks=()

# The pid that took the bench lock (/proc/locks names the file by MAJOR:MINOR:INODE). Taken by
# `flock FILE COMMAND` that is the flock waiting for COMMAND; taken here, a flock long gone.
bench_lock_taker() {
  local dev ino
  read -r dev ino < <(stat -c '%d %i' "$bench_lock" 2>/dev/null) || return 0
  awk -v id="$(printf '%02x:%02x:%s' $(((dev >> 8) & 0xfff)) $(((dev & 0xff) | ((dev >> 12) & 0xfff00))) "$ino")" \
    '$2 == "FLOCK" && $6 == id {print $5; exit}' /proc/locks
}

bench_is_ancestor() {
  local pid=$$
  while [ "${pid:-0}" -gt 1 ]; do
    [ "$pid" = "$1" ] && return 0
    pid=$(awk '/^PPid:/ {print $2}' "/proc/$pid/status" 2>/dev/null)
  done
  return 1
}

# The other processes that have the lock file open, less those whose parent has it too: the
# benchmark that holds the lock and any others waiting for it.
bench_lock_users() {
  local pid cmd
  find /proc/[0-9]*/fd -lname "$bench_lock" 2>/dev/null | cut -d/ -f3 | sort -u |
    while read -r pid; do
      echo "$pid $(awk '/^PPid:/ {print $2}' "/proc/$pid/status" 2>/dev/null)"
    done |
    awk -v self=$$ '$1 != self {parent[$1] = $2} END {for (p in parent) if (!(parent[p] in parent)) print p}' |
    while read -r pid; do
      cmd=$(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline") || true
      if [ -n "$cmd" ]; then echo "  pid $pid: $cmd"; fi
    done
}

# A process that outlived the run with the lock's descriptor would hold the lock for as long as
# it runs. Only builtins: extra.sh times the server's start from before this.
bench_close_lock() {
  if [ -n "$bench_lock_fd" ]; then exec {bench_lock_fd}<&-; fi
}

bench_unlocked() (
  bench_close_lock
  exec "$@"
)

bench_take_lock() {
  local fd taker users
  # A descriptor inherited from `flock FILE bench/x.sh`, or from a benchmark that runs another,
  # may hold the lock already.
  for fd in "/proc/$$/fd/"*; do
    if [ "$(readlink "$fd")" = "$bench_lock" ] && flock -n "${fd##*/}"; then
      bench_lock_fd=${fd##*/}
      return
    fi
  done
  # `flock -o FILE bench/x.sh` holds it in the flock that waits for this script.
  taker=$(bench_lock_taker)
  if [ -n "$taker" ] && bench_is_ancestor "$taker"; then return; fi
  # Opened for reading: in sticky /tmp another user's lock file may not be opened for writing.
  [ -e "$bench_lock" ] || : >>"$bench_lock"
  exec {bench_lock_fd}<"$bench_lock"
  if ! flock -n "$bench_lock_fd"; then
    users=$(
      bench_close_lock
      bench_lock_users || true
    )
    echo "$bench_name: waiting for $bench_lock, which is open in" >&2
    echo "${users:-  another benchmark}" >&2
    flock "$bench_lock_fd"
    echo "$bench_name: took $bench_lock" >&2
  fi
}

bench_rig_env() {
  eval "$("$rig/pg.sh" env)"
  # Exported, the service's DB_* variables would override every .env written here.
  unset DB_HOST DB_PORT DB_NAME DB_USER DB_PASSWORD
}

bench_rig() {
  bench_rig_env
  # The rig's database has its own schema: add what the service reads.
  bench/rig_schema.sh
}

# The rig's socket belongs to its cluster owner; only that superuser may make and drop
# databases.
bench_su_psql() {
  local dir=${BENCH_PG_DIR:-${TMPDIR:-/tmp}/bench-pg}
  if [ "$(id -u)" -eq 0 ]; then
    (cd / && runuser -u postgres -- psql -Xq -v ON_ERROR_STOP=1 -h "$dir" -p "$PGPORT" -U postgres "$@")
  else
    psql -Xq -v ON_ERROR_STOP=1 -h "$dir" -p "$PGPORT" -U postgres "$@"
  fi
}

bench_build() {
  cmake --preset release >/dev/null
  cmake --build build/release -j"${CUBBYHOLD_BUILD_JOBS:-4}" --target "$@" >/dev/null
}

# A free port: a busy one would send the load to some other server.
bench_free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

bench_tree() {
  tree=$(mktemp -d "${TMPDIR:-/tmp}/cubbyhold-$1.XXXXXX")
  bench_on_exit 'rm -rf "$tree"'
  mkdir -p "$tree/cmd/app" "$tree/web/public/files"
}

bench_env() {
  local file=$1 arg key
  shift
  local -a keys=(APP_PORT DB_HOST DB_PORT DB_NAME DB_USER DB_PASSWORD DB_MAX_OPEN_CONNS
    DB_MAX_IDLE_CONNS DB_MAX_CONN_LIFETIME DB_MAX_IDLE_CONN_LIFETIME JWT_SECRET_KEY JWT_LIFETIME
    BASIC_AUTH_USER BASIC_AUTH_PASSWORD)
  local -A value=([APP_PORT]=$port [DB_HOST]=$PGHOST [DB_PORT]=$PGPORT [DB_NAME]=$PGDATABASE
    [DB_USER]=$PGUSER [DB_PASSWORD]=$PGPASSWORD [DB_MAX_OPEN_CONNS]=64 [DB_MAX_IDLE_CONNS]=64
    [DB_MAX_CONN_LIFETIME]=0 [DB_MAX_IDLE_CONN_LIFETIME]=0 [JWT_SECRET_KEY]=$bench_secret
    [JWT_LIFETIME]=86400 [BASIC_AUTH_USER]=metrics [BASIC_AUTH_PASSWORD]=$bench_secret)
  for arg; do
    case $arg in
      -*) unset "value[${arg#-}]" ;;
      *=*)
        key=${arg%%=*}
        if [ ! -v "value[$key]" ]; then keys+=("$key"); fi
        value[$key]=${arg#*=}
        ;;
      *) echo "bench_env: $arg is neither KEY=VALUE nor -KEY" >&2; return 2 ;;
    esac
  done
  for key in "${keys[@]}"; do
    if [ -v "value[$key]" ]; then printf '%s=%s\n' "$key" "${value[$key]}"; fi
  done >"$file"
}

bench_start() {
  local log=
  if [ "$1" = --log ]; then
    log=$2
    shift 2
  fi
  (
    bench_close_lock
    cd "$tree/cmd/app"
    if [ -n "$log" ]; then exec >"$log" 2>&1; fi
    exec "$@" -config ../../.env
  ) &
  server=$!
  # Polled often: extra.sh takes the time from exec to listening. Under valgrind start-up
  # takes seconds.
  local deadline=$((SECONDS + ${BENCH_START_TIMEOUT:-120}))
  until (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do
    if ! kill -0 "$server" 2>/dev/null; then
      server=
      echo "$bench_name: the server ($*) exited before it listened on port $port" >&2
      exit 1
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "$bench_name: the server ($*) does not listen on port $port" >&2
      exit 1
    fi
    sleep 0.005
  done
}

bench_stop() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    server=
  fi
}

bench_on_exit() {
  bench_exit_hooks+=("$1")
}

bench_exit() {
  set +e
  bench_stop
  cd "$top"
  local i
  for ((i = ${#bench_exit_hooks[@]} - 1; i >= 0; i--)); do eval "${bench_exit_hooks[i]}"; done
}
trap bench_exit EXIT

bench_take_lock
