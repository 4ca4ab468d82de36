#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what an operator gets: the programs, the
# migrations (applied by the installed cubbyhold-admin to a fresh database), the public
# directory, and a unit that systemd-analyze accepts when it is available.
set -euo pipefail
build=$1
prefix=$(mktemp -d "${TMPDIR:-/tmp}/cubbyhold-install.XXXXXX")
database=cubbyhold_install_$$
cleanup() {
  rm -rf "$prefix"
  PGPASSWORD=$CUBBYHOLD_TEST_PG_PASSWORD psql -q -h "$CUBBYHOLD_TEST_PG_HOST" \
    -p "$CUBBYHOLD_TEST_PG_PORT" -U "$CUBBYHOLD_TEST_PG_USER" -d "$CUBBYHOLD_TEST_PG_DB" \
    -c "DROP DATABASE IF EXISTS $database" >/dev/null 2>&1 || true
}
trap cleanup EXIT
fail() { echo "install_test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/cubbyhold bin/cubbyhold-admin bin/cubbyhold-pdf-preview; do [ -x "$prefix/$f" ] || fail "no $f"; done
ls "$prefix"/share/cubbyhold/migrations/0001_*.sql >/dev/null || fail "no migrations"
[ -d "$prefix/cmd/app" ] || fail "no working directory"
[ -d "$prefix/web/public/files" ] || fail "no files directory"
[ -z "$(ls -A "$prefix/web/public/files")" ] || fail "photographs were installed"
unit=$prefix/lib/systemd/system/cubbyhold.service
[ -f "$unit" ] || fail "no unit"
grep -qx "ExecStart=$prefix/bin/cubbyhold -config /etc/cubbyhold/cubbyhold.env" "$unit" ||
  fail "the unit does not name the installed program"
grep -qx "ReadWritePaths=$prefix/web/public/files" "$unit" || fail "ReadWritePaths"
for line in ProtectSystem=strict NoNewPrivileges=yes Restart=on-failure User=cubbyhold; do
  grep -qx "$line" "$unit" || fail "the unit lacks $line"
done
if [ "$(grep -c '^ReadWritePaths=' "$unit")" != 1 ]; then fail "more than one writable path"; fi

if command -v systemd-analyze >/dev/null; then
  # Only findings about this unit count: the host's own units are none of our business.
  out=$(systemd-analyze verify --man=no "$unit" 2>&1 || true)
  if grep -F "cubbyhold.service" <<<"$out" | grep -v "Failed to resolve user\|User cubbyhold" \
      | grep -q .; then
    fail "systemd-analyze verify: $out"
  fi
  echo "install_test: systemd-analyze verify accepted the unit"
else
  echo "install_test: systemd-analyze not available, unit not verified"
fi

# The installed admin applies the installed migrations.
PGPASSWORD=$CUBBYHOLD_TEST_PG_PASSWORD psql -q -h "$CUBBYHOLD_TEST_PG_HOST" \
  -p "$CUBBYHOLD_TEST_PG_PORT" -U "$CUBBYHOLD_TEST_PG_USER" -d "$CUBBYHOLD_TEST_PG_DB" \
  -c "CREATE DATABASE $database" >/dev/null
cat >"$prefix/test.env" <<ENV
DB_HOST=$CUBBYHOLD_TEST_PG_HOST
DB_PORT=$CUBBYHOLD_TEST_PG_PORT
DB_NAME=$database
DB_USER=$CUBBYHOLD_TEST_PG_USER
DB_PASSWORD=$CUBBYHOLD_TEST_PG_PASSWORD
ENV
"$prefix/bin/cubbyhold-admin" -config "$prefix/test.env" migrate
"$prefix/bin/cubbyhold-admin" -config "$prefix/test.env" user count | grep -qx 0 ||
  fail "the installed migrations did not create the user table"
echo "install_test: ok"
