/*
 * Runs the SQL that stores fields and the values things and places hold for them. Field rows pass
 * through ReadField, which turns the stored type, target and options back into model values. Field
 * values stay JSON text on both sides: PutValues joins them into one object that the statement
 * takes apart, while Values and Filter hand the texts back unparsed. Things and places have
 * separate value tables, so the methods given an owner pick one of two twin statements. Delete,
 * Values, PutValues and DeleteValues take a transaction, letting a caller put several of them
 * between BeginTx and CommitTx.
 */
#include "internal/repositories/field.h"

#include <boost/json.hpp>
#include <string_view>
#include <utility>

#include "internal/repositories/common.h"

namespace cubbyhold::repositories {

namespace db = services::db;
namespace json = boost::json;
using base::Result;

namespace {

// ReadField reads these by index, so a new column belongs at the end and a changed order must
// change there too. The trailing space keeps the last name apart from the FROM that follows.
#define CUBBYHOLD_FIELD_COLUMNS "id, name, type, options::text, applies_to, position, remind "

constexpr std::string_view kList =
    "SELECT " CUBBYHOLD_FIELD_COLUMNS "FROM field ORDER BY position, id";
constexpr std::string_view kGet = "SELECT " CUBBYHOLD_FIELD_COLUMNS "FROM field WHERE id = $1";

#undef CUBBYHOLD_FIELD_COLUMNS

// A position below 0 becomes the highest one plus 1: with 0, 1 and 4 stored the new field gets 5,
// and in an empty table coalesce turns the missing maximum into 0.
constexpr std::string_view kAdd =
    "INSERT INTO field (name, type, options, applies_to, position, remind) "
    "SELECT $1, $2, $3::jsonb, $4, CASE WHEN $5::integer >= 0 THEN $5::integer "
    "ELSE (SELECT coalesce(max(position) + 1, 0) FROM field) END, $6::boolean RETURNING id";

// The type is not among the columns set, so a different Type in the given field has no effect.
constexpr std::string_view kUpdate =
    "UPDATE field SET name = $2, options = $3::jsonb, applies_to = $4, position = $5::integer, "
    "remind = $6::boolean, updated_at = now() WHERE id = $1";

// The final SELECT reads from f, so it gives a row only when the field itself was deleted. With 3
// thing values and 2 place values that row holds 5; a field without values gives 0, and an unknown
// field gives no row at all.
constexpr std::string_view kDelete =
    "WITH t AS (DELETE FROM thing_field_value WHERE field_id = $1 RETURNING 1), "
    "p AS (DELETE FROM place_field_value WHERE field_id = $1 RETURNING 1), "
    "f AS (DELETE FROM field WHERE id = $1 RETURNING 1) "
    "SELECT (SELECT count(*) FROM t) + (SELECT count(*) FROM p) FROM f";

// Gives one row for any id; an unknown field counts as 0.
constexpr std::string_view kCountValues =
    "SELECT (SELECT count(*) FROM thing_field_value WHERE field_id = $1) + "
    "(SELECT count(*) FROM place_field_value WHERE field_id = $1)";

// A value is inside when the options array contains it: with ["red","blue"], "red" is not counted
// and "green" is. An empty array contains no value, so all are counted. UNION ALL keeps equal
// values apart, so two things holding "green" count as 2.
constexpr std::string_view kCountOutside =
    "SELECT count(*) FROM (SELECT value FROM thing_field_value WHERE field_id = $1 "
    "UNION ALL SELECT value FROM place_field_value WHERE field_id = $1) v "
    "WHERE NOT $2::jsonb @> jsonb_build_array(v.value)";

// The owner's row decides between "no such owner" (no row) and "no values" (one row of NULLs).
constexpr std::string_view kThingValues =
    "SELECT v.field_id, v.value::text FROM thing t LEFT JOIN thing_field_value v "
    "ON v.thing_id = t.id WHERE t.id = $1 ORDER BY v.field_id";
constexpr std::string_view kPlaceValues =
    "SELECT v.field_id, v.value::text FROM place p LEFT JOIN place_field_value v "
    "ON v.place_id = p.id WHERE p.id = $1 ORDER BY v.field_id";

// $2 is an object of field ids to values, null for a removal.
constexpr std::string_view kPutThingValues =
    "WITH given AS (SELECT key::bigint AS field_id, value FROM jsonb_each($2::jsonb)), "
    "gone AS (DELETE FROM thing_field_value v USING given g WHERE v.thing_id = $1 "
    "AND v.field_id = g.field_id AND jsonb_typeof(g.value) = 'null') "
    "INSERT INTO thing_field_value (thing_id, field_id, value) "
    "SELECT $1, field_id, value FROM given WHERE jsonb_typeof(value) <> 'null' "
    "ON CONFLICT (thing_id, field_id) DO UPDATE SET value = EXCLUDED.value, updated_at = now()";
// PostgreSQL runs the DELETE in gone although nothing reads from it. The null test sends an id
// either to the DELETE or to the INSERT, never to both. The jsonb cast keeps the last of repeated
// keys, so ON CONFLICT does not meet the same row twice in one statement.
constexpr std::string_view kPutPlaceValues =
    "WITH given AS (SELECT key::bigint AS field_id, value FROM jsonb_each($2::jsonb)), "
    "gone AS (DELETE FROM place_field_value v USING given g WHERE v.place_id = $1 "
    "AND v.field_id = g.field_id AND jsonb_typeof(g.value) = 'null') "
    "INSERT INTO place_field_value (place_id, field_id, value) "
    "SELECT $1, field_id, value FROM given WHERE jsonb_typeof(value) <> 'null' "
    "ON CONFLICT (place_id, field_id) DO UPDATE SET value = EXCLUDED.value, updated_at = now()";

constexpr std::string_view kDeleteThingValues = "DELETE FROM thing_field_value WHERE thing_id = $1";
constexpr std::string_view kDeletePlaceValues = "DELETE FROM place_field_value WHERE place_id = $1";

// A place walked down from the top of the tree, as the running-low list shows it.
#define CUBBYHOLD_FILTER_HEAD                                                                   \
  "WITH RECURSIVE path (id, path) AS (SELECT id, title FROM place WHERE parent_id IS NULL "     \
  "UNION ALL SELECT p.id, path.path || ' / ' || p.title FROM place p JOIN path "                \
  "ON p.parent_id = path.id) "                                                                  \
  "SELECT v.thing_id, t.title, coalesce(path.path, ''), (SELECT i.image FROM thing_image i "    \
  "WHERE i.thing_id = v.thing_id ORDER BY i.id LIMIT 1), v.value::text FROM thing_field_value " \
  "v JOIN thing t ON t.id = v.thing_id LEFT JOIN place_thing pt ON pt.thing_id = v.thing_id "   \
  "LEFT JOIN path ON path.id = pt.place_id WHERE v.field_id = $1 "
// Values are compared as jsonb, so 9 comes before 10. The "C" collation orders equal values by the
// bytes of the title, whatever the database's locale, and the id settles equal titles.
#define CUBBYHOLD_FILTER_ORDER "ORDER BY v.value, t.title COLLATE \"C\", v.thing_id"

// A NULL parameter switches its condition off. The numeric cast fails on a JSON value that is not
// a number, so this statement is for number fields only. Equality is by jsonb, where 5 and 5.0 are
// equal.
constexpr std::string_view kFilterNumbers = CUBBYHOLD_FILTER_HEAD
    "AND ($2::numeric IS NULL OR (v.value)::numeric >= $2::numeric) "
    "AND ($3::numeric IS NULL OR (v.value)::numeric <= $3::numeric) "
    "AND ($4::jsonb IS NULL OR v.value = $4::jsonb) " CUBBYHOLD_FILTER_ORDER;
// The #>> '{}' takes the JSON string out of its quotes, so bounds are compared with the bare text.
// From 2024-02-01 to 2024-02-29, 2024-02-10 is in and 2024-03-01 is out; text order is date order
// only because year, month and day have fixed widths.
constexpr std::string_view kFilterTexts = CUBBYHOLD_FILTER_HEAD
    "AND ($2::text IS NULL OR v.value #>> '{}' >= $2::text) "
    "AND ($3::text IS NULL OR v.value #>> '{}' <= $3::text) "
    "AND ($4::jsonb IS NULL OR v.value = $4::jsonb) " CUBBYHOLD_FILTER_ORDER;

#undef CUBBYHOLD_FILTER_HEAD
#undef CUBBYHOLD_FILTER_ORDER

// No options give "[]" rather than an empty text, which keeps the jsonb cast valid and passes the
// array check in ReadField.
std::string OptionsText(const std::vector<std::string>& options) {
  json::array a;
  for (const auto& o : options) a.emplace_back(o);
  return json::serialize(a);
}

Result<models::Field> ReadField(const db::Rows& rows, int r) {
  models::Field f;
  std::string type;
  std::string options;
  std::string target;
  // Takes columns 0 to 5 in their order in the SELECT; remind, column 6, is read separately below.
  if (auto read = ReadRow(rows, r, f.ID, f.Name, type, options, target, f.Position); !read) {
    return read.error();
  }
  auto known_type = models::ParseFieldType(type);
  auto known_target = models::ParseFieldTarget(target);
  // A type or target this program does not know is an error, not a default, and through List it
  // fails the whole list.
  if (!known_type || !known_target) {
    return base::MakeError("field: unknown type " + type + " or target " + target);
  }
  f.Type = *known_type;
  f.AppliesTo = *known_target;
  // PostgreSQL writes a boolean as "t" or "f" in text form.
  f.Remind = rows.Text(r, 6) == "t";
  boost::system::error_code ec;
  json::value parsed = json::parse(options, ec);
  if (ec || !parsed.is_array()) return base::MakeError("field: options are not an array");
  for (const auto& o : parsed.get_array()) {
    // Elements that are not strings are passed over without an error.
    if (o.is_string()) f.Options.emplace_back(o.get_string());
  }
  return f;
}

}  // namespace

boost::asio::awaitable<Result<db::Tx>> FieldRepository::BeginTx(db::IsolationLevel level) {
  // The namespace must be spelled out: the bare name would find this method, not the shared
  // function. The same holds for CommitTx.
  co_return co_await repositories::BeginTx(*db_, level);
}

boost::asio::awaitable<Result<void>> FieldRepository::CommitTx(db::Tx* tx) {
  co_return co_await repositories::CommitTx(*db_, tx);
}

boost::asio::awaitable<Result<std::vector<models::Field>>> FieldRepository::List() {
  auto rows = co_await db_->Query(kList);
  if (!rows) co_return rows.error();
  std::vector<models::Field> out;
  for (int r = 0; r < rows->Size(); ++r) {
    auto f = ReadField(*rows, r);
    if (!f) co_return f.error();
    out.push_back(std::move(*f));
  }
  co_return out;
}

boost::asio::awaitable<Result<models::Field>> FieldRepository::Get(int64_t id) {
  db::Params params{db::P(id)};
  auto rows = co_await db_->Query(kGet, std::move(params));
  if (!rows) co_return rows.error();
  if (rows->Size() == 0) co_return base::NoRowsError();
  co_return ReadField(*rows, 0);
}

// The field is taken by value so that it lives in the coroutine's frame while the query is
// awaited.
boost::asio::awaitable<Result<int64_t>> FieldRepository::Add(models::Field field) {
  db::Params params{db::P(std::move(field.Name)),
                    db::P(models::FieldTypeName(field.Type)),
                    db::P(OptionsText(field.Options)),
                    db::P(models::FieldTargetName(field.AppliesTo)),
                    db::P(field.Position),
                    db::P(field.Remind ? "true" : "false")};
  auto rows = co_await db_->Query(kAdd, std::move(params));
  if (!rows) co_return rows.error();
  if (rows->Size() == 0) co_return base::NoRowsError();
  co_return rows->Int64(0, 0);
}

boost::asio::awaitable<Result<bool>> FieldRepository::Update(models::Field field) {
  db::Params params{db::P(field.ID),
                    db::P(std::move(field.Name)),
                    db::P(OptionsText(field.Options)),
                    db::P(models::FieldTargetName(field.AppliesTo)),
                    db::P(field.Position),
                    db::P(field.Remind ? "true" : "false")};
  auto rows = co_await db_->Query(kUpdate, std::move(params));
  if (!rows) co_return rows.error();
  // The command status carries the number of matched rows. A row rewritten with the same values
  // still counts, so false means that no field has the id.
  co_return rows->CommandStatus() != "UPDATE 0";
}

boost::asio::awaitable<Result<std::optional<int64_t>>> FieldRepository::Delete(int64_t id,
                                                                               db::Tx* tx) {
  db::Params params{db::P(id)};
  auto rows = co_await db_->Query(tx, kDelete, std::move(params));
  if (!rows) co_return rows.error();
  // No row means no such field; a field that had no values comes back as 0 instead.
  if (rows->Size() == 0) co_return std::optional<int64_t>();
  auto removed = rows->Int64(0, 0);
  if (!removed) co_return removed.error();
  co_return std::optional<int64_t>(*removed);
}

boost::asio::awaitable<Result<int64_t>> FieldRepository::CountValues(int64_t id) {
  db::Params params{db::P(id)};
  auto rows = co_await db_->Query(kCountValues, std::move(params));
  if (!rows) co_return rows.error();
  co_return rows->Int64(0, 0);
}

boost::asio::awaitable<Result<int64_t>> FieldRepository::CountOutside(
    int64_t id, std::vector<std::string> options) {
  db::Params params{db::P(id), db::P(OptionsText(options))};
  auto rows = co_await db_->Query(kCountOutside, std::move(params));
  if (!rows) co_return rows.error();
  co_return rows->Int64(0, 0);
}

boost::asio::awaitable<Result<std::optional<std::vector<models::FieldValue>>>>
FieldRepository::Values(models::FieldOwner owner, int64_t owner_id, db::Tx* tx) {
  db::Params params{db::P(owner_id)};
  auto rows = co_await db_->Query(
      tx, owner == models::FieldOwner::kThing ? kThingValues : kPlaceValues, std::move(params));
  if (!rows) co_return rows.error();
  if (rows->Size() == 0) co_return std::optional<std::vector<models::FieldValue>>();
  std::vector<models::FieldValue> out;
  for (int r = 0; r < rows->Size(); ++r) {
    // An owner without values arrives as one row with a NULL field id. Skipping it leaves an empty
    // list, which callers can tell from the nullopt above.
    if (rows->IsNull(r, 0)) continue;
    models::FieldValue v;
    std::string text;
    if (auto read = ReadRow(*rows, r, v.FieldID, text); !read) co_return read.error();
    v.Json = std::move(text);
    out.push_back(std::move(v));
  }
  co_return std::optional<std::vector<models::FieldValue>>(std::move(out));
}

boost::asio::awaitable<Result<void>> FieldRepository::PutValues(
    models::FieldOwner owner, int64_t owner_id, std::vector<models::FieldValue> values,
    db::Tx* tx) {
  // The values are JSON texts of their own already; the object around them is written here.
  std::string object = "{";
  for (const auto& v : values) {
    // Anything longer than the opening brace means a value came before. Field 7 with "red" and
    // field 9 without JSON give {"7":"red","9":null}. Each Json is put in as it stands, so it must
    // be one complete JSON value, with a text in its own quotes.
    if (object.size() > 1) object += ',';
    object += '"' + std::to_string(v.FieldID) + "\":" + v.Json.value_or("null");
  }
  object += '}';
  db::Params params{db::P(owner_id), db::P(std::move(object))};
  auto rows = co_await db_->Query(
      tx, owner == models::FieldOwner::kThing ? kPutThingValues : kPutPlaceValues,
      std::move(params));
  if (!rows) co_return rows.error();
  co_return Result<void>{};
}

boost::asio::awaitable<Result<std::vector<models::FieldHit>>> FieldRepository::Filter(
    models::FieldFilter filter, bool numeric) {
  // The order matches $1 to $4. For text fields the bounds are bare, as 2024-02-01, while Equals
  // is JSON in both statements, so a text there needs its quotes.
  db::Params params{db::P(filter.FieldID), std::move(filter.From), std::move(filter.To),
                    std::move(filter.Equals)};
  auto rows = co_await db_->Query(numeric ? kFilterNumbers : kFilterTexts, std::move(params));
  if (!rows) co_return rows.error();
  std::vector<models::FieldHit> out;
  for (int r = 0; r < rows->Size(); ++r) {
    models::FieldHit hit;
    if (auto read = ReadRow(*rows, r, hit.ThingID, hit.Title, hit.PlacePath); !read) {
      co_return read.error();
    }
    // The image is NULL for a thing without photographs, and hit.Image is then left unset.
    // PlacePath needs no such test, since the query gives an empty text for a thing in no place.
    if (!rows->IsNull(r, 3)) hit.Image = std::string(rows->Text(r, 3));
    hit.Json = std::string(rows->Text(r, 4));
    out.push_back(std::move(hit));
  }
  co_return out;
}

// An owner that holds no values is a success too; the number of rows removed is not reported.
boost::asio::awaitable<Result<void>> FieldRepository::DeleteValues(models::FieldOwner owner,
                                                                   int64_t owner_id, db::Tx* tx) {
  db::Params params{db::P(owner_id)};
  auto rows = co_await db_->Query(
      tx, owner == models::FieldOwner::kThing ? kDeleteThingValues : kDeletePlaceValues,
      std::move(params));
  if (!rows) co_return rows.error();
  co_return Result<void>{};
}

}  // namespace cubbyhold::repositories
