/*
 * Empties the tables listed in the public schema, except schema_migrations, with a single
 * TRUNCATE, which PostgreSQL requires when tables refer to each other by foreign key.
 */
#include "tests/support/suite.h"

#include <string>

namespace cubbyhold::testing {

void EmptyTables(const ScratchDatabase& db) {
  std::string tables;
  for (const auto& row :
       db.Sql("SELECT quote_ident(tablename) FROM pg_tables WHERE schemaname = 'public' "
              "AND tablename <> 'schema_migrations' ORDER BY tablename")) {
    if (!tables.empty()) tables += ", ";
    tables += row.at(0).value_or("");
  }
  if (!tables.empty()) db.Sql("TRUNCATE " + tables + " RESTART IDENTITY");
}

}  // namespace cubbyhold::testing
