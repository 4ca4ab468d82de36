#!/usr/bin/env bash
# Brings the shared rig's database (its own schema.sql, not our migrations) to what the service
# reads: the planner statistics of the place tree, every time; once, the user's name time, the
# find columns and the change counts of the entity tags, of the later migrations. Uses the PG*
# variables of the rig's pg.sh env.
set -euo pipefail
cd "$(dirname "$0")/.."
psql -Xq -v ON_ERROR_STOP=1 -f db/migrations/0002_place_parent_statistics.sql
has() { [ "$(psql -XtAc "SELECT count(*) FROM information_schema.columns WHERE table_name = '$1' AND column_name = '$2'")" = 1 ]; }
if ! has user name_set_at; then
  psql -X1q -v ON_ERROR_STOP=1 -f db/migrations/0003_place_not_own_parent_user_name_set_at.sql
fi
if ! has thing title_folded; then
  psql -X1q -v ON_ERROR_STOP=1 -f db/migrations/0004_find.sql
fi
if [ "$(psql -XtAc "SELECT to_regclass('change_count') IS NULL")" = t ]; then
  psql -X1q -v ON_ERROR_STOP=1 -f db/migrations/0012_change_count.sql
fi
