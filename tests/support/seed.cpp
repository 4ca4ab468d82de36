/*
 * Seeds rows through a scratch database's own SQL. The helpers pass ids along as text, so a place
 * or tag is made before the row that refers to it.
 */
#include "tests/support/seed.h"

namespace cubbyhold::testing {

std::string MakePlace(const ScratchDatabase& db, const std::string& title,
                      std::optional<std::string> parent) {
  return db.One("INSERT INTO place (title, parent_id) VALUES ($1, $2) RETURNING id",
                {title, std::move(parent)});
}

std::string MakeThing(const ScratchDatabase& db, const std::string& place, const std::string& title,
                      const std::string& description) {
  // One statement makes both rows, so a failing link leaves no thing behind. PostgreSQL runs the
  // insert into place_thing even though the final SELECT does not read from it.
  return db.One(
      "WITH t AS (INSERT INTO thing (title, description) VALUES ($1, $2) RETURNING id), "
      "l AS (INSERT INTO place_thing (thing_id, place_id) SELECT id, $3 FROM t) "
      "SELECT id FROM t",
      {title, description, place});
}

std::string MakeTag(const ScratchDatabase& db, const std::string& title, const std::string& style) {
  return db.One("INSERT INTO tag (title, style) VALUES ($1, $2) RETURNING id", {title, style});
}

void AttachTag(const ScratchDatabase& db, const std::string& thing, const std::string& tag) {
  db.Sql("INSERT INTO thing_tag (thing_id, tag_id) VALUES ($1, $2)", {thing, tag});
}

}  // namespace cubbyhold::testing
