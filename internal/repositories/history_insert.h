#pragma once

#include <string>
#include <utility>

#include "internal/models/history.h"
#include "internal/services/db/db.h"

// The one text that writes entries of the history, for the statements that record their own
// change in the same statement (a data-modifying WITH query, committed on its own). Such a
// statement defines the entries to write as
//   change (thing_id, place_id, who, action, o, n, ord)
// one row per entry: the thing's or the place's id (the other NULL), the name of the user who
// made the change, the action, the value before and after as jsonb (NULL for none), and the
// order the entries are written in. A value naming a place_id is kept with the path of titles
// down to that place as it is at the time.
#define CUBBYHOLD_HISTORY_INSERT                                                                \
  "INSERT INTO history (thing_id, place_id, user_id, action, old_value, new_value) "            \
  "SELECT c.thing_id, c.place_id, (SELECT id FROM \"user\" WHERE username = c.who), c.action, " \
  "c.o || CASE WHEN c.o ? 'place_id' THEN jsonb_build_object('path', "                          \
  "history_path((c.o->>'place_id')::bigint)) ELSE '{}' END, "                                   \
  "c.n || CASE WHEN c.n ? 'place_id' THEN jsonb_build_object('path', "                          \
  "history_path((c.n->>'place_id')::bigint)) ELSE '{}' END "                                    \
  "FROM change c ORDER BY c.ord"

namespace cubbyhold::repositories {

// Appends what a statement binds of one change, in this order: the user's name, the action, and
// the values before and after as JSON texts ('' for none, which the statement turns into NULL
// with nullif). The ids come from the statement's own rows.
inline void BindChange(services::db::Params& params, models::Change change, std::string by) {
  params.push_back(services::db::P(std::move(by)));
  params.push_back(services::db::P(std::move(change.Action)));
  params.push_back(services::db::P(std::move(change.Old)));
  params.push_back(services::db::P(std::move(change.New)));
}

}  // namespace cubbyhold::repositories
