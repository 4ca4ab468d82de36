/*
 * Reads the tables, keys, migrations and sequences of the current schema from PostgreSQL's
 * catalogue. ReadTables gathers three query results in a map keyed by table name and hands it to
 * LoadOrder, which puts parents before children. ReadMigrations and ReadSequences work on their
 * own. The queries run with the tx the caller passes in, and the first one that fails ends the
 * call with its error.
 */
#include "internal/services/backup/catalogue.h"

#include <algorithm>
#include <map>
#include <set>

namespace cubbyhold::services::backup {

namespace {

namespace asio = boost::asio;
using base::Result;

// find_word is left out: it is derived from the titles and descriptions, and its triggers fill
// it again as a restore inserts them. So is change_count, which only ever grows: put back, it
// would repeat totals that tagged other data.
constexpr std::string_view kTables =
    "SELECT c.relname, quote_ident(c.relname), a.attname, quote_ident(a.attname) "
    "FROM pg_class c "
    "JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped "
    "AND a.attgenerated = '' "
    "WHERE c.relnamespace = current_schema()::regnamespace AND c.relkind IN ('r', 'p') "
    "AND NOT c.relispartition AND c.relname NOT IN ('schema_migrations', 'find_word', "
    "'change_count') "
    "AND NOT EXISTS (SELECT 1 FROM pg_depend d WHERE d.classid = 'pg_class'::regclass "
    "AND d.objid = c.oid AND d.deptype = 'e') "
    "ORDER BY c.relname, a.attnum";

// indkey lists attribute numbers in key order, which may differ from the order in the table. For a
// key (b, a) over columns a = 1 and b = 2 it holds 2 1, so array_position puts b before a.
constexpr std::string_view kPrimaryKeys =
    "SELECT c.relname, quote_ident(a.attname) "
    "FROM pg_index i JOIN pg_class c ON c.oid = i.indrelid "
    "JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum = ANY (i.indkey) "
    "WHERE i.indisprimary AND c.relnamespace = current_schema()::regnamespace "
    "ORDER BY c.relname, array_position(i.indkey::int2[], a.attnum)";

// A table that refers to itself is left out: as its own parent it would never be ready in
// LoadOrder and would be treated like a cycle.
constexpr std::string_view kForeignKeys =
    "SELECT c.relname, r.relname FROM pg_constraint k "
    "JOIN pg_class c ON c.oid = k.conrelid JOIN pg_class r ON r.oid = k.confrelid "
    "WHERE k.contype = 'f' AND k.conrelid <> k.confrelid "
    "AND c.relnamespace = current_schema()::regnamespace";

// to_regclass gives null for an absent table, where a plain cast would raise an error and abort a
// surrounding transaction.
constexpr std::string_view kHasMigrations = "SELECT to_regclass('schema_migrations') IS NOT NULL";
constexpr std::string_view kMigrations = "SELECT version FROM schema_migrations ORDER BY version";

// pg_get_serial_sequence parses its first argument as an identifier, hence quote_ident, but takes
// the column name literally. It gives null for a column without a sequence of its own, and those
// rows are dropped.
constexpr std::string_view kSequences =
    "SELECT c.relname, quote_ident(a.attname), "
    "pg_get_serial_sequence(quote_ident(c.relname), a.attname) "
    "FROM pg_class c "
    "JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped "
    "WHERE c.relnamespace = current_schema()::regnamespace AND c.relkind IN ('r', 'p') "
    "AND pg_get_serial_sequence(quote_ident(c.relname), a.attname) IS NOT NULL "
    "ORDER BY c.relname, a.attnum";

// Kahn's order over the foreign keys, ties by name; tables caught in a cycle of foreign keys
// follow in name order.
std::vector<Table> LoadOrder(std::map<std::string, Table> tables,
                             const std::set<std::pair<std::string, std::string>>& refers) {
  std::map<std::string, std::set<std::string>> parents;
  for (const auto& [child, parent] : refers) {
    // An edge to a table that was not read is ignored, since nothing would ever release its child.
    if (tables.contains(child) && tables.contains(parent)) parents[child].insert(parent);
  }
  std::vector<Table> out;
  while (!tables.empty()) {
    // The map is sorted, so the first table without open parents is also the first by name. With
    // tables a, b and c where a refers to c, the passes take b, then c, then a.
    auto ready = std::find_if(tables.begin(), tables.end(),
                              [&](const auto& t) { return parents[t.first].empty(); });
    // In a cycle no table is ready; taking the first by name keeps the loop moving, as one table
    // leaves the map on each pass.
    if (ready == tables.end()) ready = tables.begin();
    for (auto& [name, p] : parents) p.erase(ready->first);
    out.push_back(std::move(ready->second));
    tables.erase(ready);
  }
  return out;
}

}  // namespace

asio::awaitable<Result<std::vector<Table>>> ReadTables(db::Pool& pool, db::Tx* tx) {
  auto columns = co_await pool.Query(tx, kTables);
  if (!columns) co_return columns.error();
  auto keys = co_await pool.Query(tx, kPrimaryKeys);
  if (!keys) co_return keys.error();
  auto refers = co_await pool.Query(tx, kForeignKeys);
  if (!refers) co_return refers.error();

  std::map<std::string, Table> tables;
  for (int r = 0; r < columns->Size(); ++r) {
    // The result has one row per column: the first creates the table's entry and later ones append
    // to it in attnum order. columns and quoted_columns stay parallel, and the restore pairs them
    // by index.
    Table& t = tables[std::string(columns->Text(r, 0))];
    t.name = columns->Text(r, 0);
    t.quoted = columns->Text(r, 1);
    t.columns.emplace_back(columns->Text(r, 2));
    t.quoted_columns.emplace_back(columns->Text(r, 3));
  }
  for (int r = 0; r < keys->Size(); ++r) {
    // Keys of tables that kTables filters out, such as schema_migrations, find no entry and are
    // skipped.
    auto it = tables.find(std::string(keys->Text(r, 0)));
    if (it != tables.end()) it->second.key.emplace_back(keys->Text(r, 1));
  }
  // Without a primary key the whole row orders the table.
  for (auto& [name, t] : tables) {
    if (t.key.empty()) t.key = t.quoted_columns;
  }
  std::set<std::pair<std::string, std::string>> edges;
  for (int r = 0; r < refers->Size(); ++r) {
    edges.emplace(refers->Text(r, 0), refers->Text(r, 1));
  }
  co_return LoadOrder(std::move(tables), edges);
}

asio::awaitable<Result<std::vector<std::string>>> ReadMigrations(db::Pool& pool, db::Tx* tx) {
  auto has = co_await pool.Query(tx, kHasMigrations);
  if (!has) co_return has.error();
  std::vector<std::string> out;
  if (has->Text(0, 0) != "t") co_return out;
  auto rows = co_await pool.Query(tx, kMigrations);
  if (!rows) co_return rows.error();
  for (int r = 0; r < rows->Size(); ++r) out.emplace_back(rows->Text(r, 0));
  co_return out;
}

asio::awaitable<Result<std::vector<SequenceColumn>>> ReadSequences(db::Pool& pool, db::Tx* tx) {
  auto rows = co_await pool.Query(tx, kSequences);
  if (!rows) co_return rows.error();
  std::vector<SequenceColumn> out;
  for (int r = 0; r < rows->Size(); ++r) {
    out.push_back({std::string(rows->Text(r, 0)), std::string(rows->Text(r, 1)),
                   std::string(rows->Text(r, 2))});
  }
  co_return out;
}

}  // namespace cubbyhold::services::backup
