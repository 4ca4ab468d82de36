/*
 * Copies rows that are about to be deleted into one trash record, a JSON object keyed by table
 * name, and later restores or purges that record. The Keep methods read the live tables, so they
 * have to run on the deleting transaction before its deletes. PutBack reads the very row that Take
 * deletes, so a restore locks the record first and takes it last. Taking a record also answers the
 * file names held in its rows. The SQL does most of the work; the C++ binds parameters and reads
 * columns by position, which ties each statement's column order to its reader.
 */
#include "internal/repositories/trash.h"

#include <string_view>
#include <utility>

#include "internal/repositories/common.h"

namespace cubbyhold::repositories {

namespace asio = boost::asio;
namespace db = services::db;
using base::Result;

namespace {

// $1 kind, $2 item id, $3 thing ids, $4 place ids (as array texts), $5 who deletes.
constexpr std::string_view kKeep =
    "INSERT INTO trash (kind, item_id, title, rows, deleted_by) SELECT $1, $2::bigint, "
    "coalesce(CASE WHEN $1 = 'place' THEN (SELECT title FROM place WHERE id = $2::bigint) "
    "ELSE (SELECT title FROM thing WHERE id = $2::bigint) END, ''), jsonb_build_object("
    "'place', (SELECT coalesce(jsonb_agg(to_jsonb(r) ORDER BY r.id), '[]') FROM place r "
    "WHERE r.id = ANY($4::bigint[])), "
    "'place_image', (SELECT coalesce(jsonb_agg(to_jsonb(r) ORDER BY r.id), '[]') FROM place_image "
    "r "
    "WHERE r.place_id = ANY($4::bigint[])), "
    "'thing', (SELECT coalesce(jsonb_agg(to_jsonb(r) ORDER BY r.id), '[]') FROM thing r "
    "WHERE r.id = ANY($3::bigint[])), "
    "'place_thing', (SELECT coalesce(jsonb_agg(to_jsonb(r) ORDER BY r.thing_id), '[]') "
    "FROM place_thing r WHERE r.thing_id = ANY($3::bigint[])), "
    "'thing_image', (SELECT coalesce(jsonb_agg(to_jsonb(r) ORDER BY r.id), '[]') FROM thing_image "
    "r "
    "WHERE r.thing_id = ANY($3::bigint[])), "
    "'thing_tag', (SELECT coalesce(jsonb_agg(to_jsonb(r) ORDER BY r.thing_id, r.tag_id), '[]') "
    "FROM thing_tag r WHERE r.thing_id = ANY($3::bigint[])), "
    "'tag', (SELECT coalesce(jsonb_agg(to_jsonb(r) ORDER BY r.id), '[]') FROM tag r WHERE r.id IN "
    "(SELECT tag_id FROM thing_tag WHERE thing_id = ANY($3::bigint[]))), "
    "'thing_notification', (SELECT coalesce(jsonb_agg(to_jsonb(r) ORDER BY r.thing_id), '[]') "
    "FROM thing_notification r WHERE r.thing_id = ANY($3::bigint[])), "
    "'reminder_detail', (SELECT coalesce(jsonb_agg(to_jsonb(r) ORDER BY r.thing_id), '[]') "
    "FROM reminder_detail r WHERE r.thing_id = ANY($3::bigint[])), "
    "'thing_quantity', (SELECT coalesce(jsonb_agg(to_jsonb(r) ORDER BY r.thing_id), '[]') "
    "FROM thing_quantity r WHERE r.thing_id = ANY($3::bigint[])), "
    "'thing_field_value', (SELECT coalesce(jsonb_agg(to_jsonb(r) ORDER BY r.thing_id, "
    "r.field_id), '[]') FROM thing_field_value r WHERE r.thing_id = ANY($3::bigint[])), "
    "'place_field_value', (SELECT coalesce(jsonb_agg(to_jsonb(r) ORDER BY r.place_id, "
    "r.field_id), '[]') FROM place_field_value r WHERE r.place_id = ANY($4::bigint[])), "
    "'document', (SELECT coalesce(jsonb_agg(to_jsonb(r) ORDER BY r.id), '[]') FROM document r "
    "WHERE r.thing_id = ANY($3::bigint[]) OR r.place_id = ANY($4::bigint[]))), $5 RETURNING id";

// $1 the photograph's id, $2 who deletes; the record's title is its owner's.
constexpr std::string_view kKeepThingImage =
    "INSERT INTO trash (kind, item_id, title, rows, deleted_by) SELECT 'photograph', r.id, "
    "coalesce((SELECT title FROM thing WHERE id = r.thing_id), ''), "
    "jsonb_build_object('thing_image', jsonb_build_array(to_jsonb(r))), $2 FROM thing_image r "
    "WHERE r.id = $1 FOR UPDATE RETURNING id";

// Same parameters as the statement for a thing's photograph. The key 'place_image' matters beyond
// labelling: the restore, the counts and the file list all find the row by it. FOR UPDATE holds
// the photograph row until the transaction ends, so the copy cannot differ from what the caller
// then deletes.
constexpr std::string_view kKeepPlaceImage =
    "INSERT INTO trash (kind, item_id, title, rows, deleted_by) SELECT 'photograph', r.id, "
    "coalesce((SELECT title FROM place WHERE id = r.place_id), ''), "
    "jsonb_build_object('place_image', jsonb_build_array(to_jsonb(r))), $2 FROM place_image r "
    "WHERE r.id = $1 FOR UPDATE RETURNING id";

// $1 the tag's id, $2 who deletes: the tag with its links.
constexpr std::string_view kKeepTag =
    "INSERT INTO trash (kind, item_id, title, rows, deleted_by) SELECT 'tag', r.id, r.title, "
    "jsonb_build_object('tag', jsonb_build_array(to_jsonb(r)), 'thing_tag', "
    "(SELECT coalesce(jsonb_agg(to_jsonb(l) ORDER BY l.thing_id), '[]') FROM thing_tag l "
    "WHERE l.tag_id = r.id)), $2 FROM tag r WHERE r.id = $1 FOR UPDATE RETURNING id";

// $1 the thing's id, $2 who deletes: its reminder's date and details.
constexpr std::string_view kKeepReminder =
    "INSERT INTO trash (kind, item_id, title, rows, deleted_by) SELECT 'reminder', r.thing_id, "
    "coalesce((SELECT title FROM thing WHERE id = r.thing_id), ''), "
    "jsonb_build_object('thing_notification', jsonb_build_array(to_jsonb(r)), "
    "'reminder_detail', (SELECT coalesce(jsonb_agg(to_jsonb(d)), '[]') FROM reminder_detail d "
    "WHERE d.thing_id = r.thing_id)), $2 FROM thing_notification r WHERE r.thing_id = $1 "
    "FOR UPDATE RETURNING id";

// Records of a single photograph, tag or reminder lack most of the keys, and a missing key reads
// as NULL. Without the coalesce its length would be NULL too, and so would the sum of the
// photographs. A record of one thing photograph counts 0 things, 0 places and 0 + 1 = 1
// photographs. The id settles the order of records deleted at the same moment.
constexpr std::string_view kList =
    "SELECT id, kind, item_id, title, jsonb_array_length(coalesce(rows->'thing', '[]')), "
    "jsonb_array_length(coalesce(rows->'place', '[]')), "
    "jsonb_array_length(coalesce(rows->'place_image', '[]')) + "
    "jsonb_array_length(coalesce(rows->'thing_image', '[]')), deleted_by, deleted_at "
    "FROM trash ORDER BY deleted_at DESC, id DESC";

// The three zeros fill the places of the counts, so that the columns match those of the list and
// one reader serves both. The row lock makes a second restore or a purge of this record wait for
// the transaction.
constexpr std::string_view kLock =
    "SELECT id, kind, item_id, title, 0, 0, 0, deleted_by, deleted_at FROM trash WHERE id = $1 "
    "FOR UPDATE";

// Matches on item_id, the place that a deletion named, not on the place rows inside the record.
// Where several records name the place, the one with the highest id is chosen.
constexpr std::string_view kLockPlaceRecord =
    "SELECT id FROM trash WHERE kind = 'place' AND item_id = $1 ORDER BY id DESC LIMIT 1 "
    "FOR UPDATE";

// UNION drops duplicates, and places without a parent need nothing. For a record with place 5
// (parent 2) and place 7 (parent 5), needed is {2, 5} and own is {5, 7}: 5 comes back with the
// record itself, so only 2 is answered, and only if the place table has no row 2.
constexpr std::string_view kMissingPlaces =
    "WITH kept AS (SELECT rows FROM trash WHERE id = $1), "
    "own AS (SELECT p.id FROM kept, jsonb_populate_recordset(NULL::place, kept.rows->'place') p), "
    "needed AS (SELECT p.parent_id AS id FROM kept, "
    "jsonb_populate_recordset(NULL::place, kept.rows->'place') p WHERE p.parent_id IS NOT NULL "
    "UNION SELECT l.place_id FROM kept, "
    "jsonb_populate_recordset(NULL::place_thing, kept.rows->'place_thing') l "
    "UNION SELECT i.place_id FROM kept, "
    "jsonb_populate_recordset(NULL::place_image, kept.rows->'place_image') i) "
    "SELECT n.id FROM needed n WHERE n.id NOT IN (SELECT id FROM own) "
    "AND NOT EXISTS (SELECT 1 FROM place x WHERE x.id = n.id) ORDER BY n.id";

// The things the record's photographs, tag links and reminder belong to that are neither in the
// table nor among its own rows.
constexpr std::string_view kMissingThings =
    "WITH kept AS (SELECT rows FROM trash WHERE id = $1), "
    "own AS (SELECT t.id FROM kept, jsonb_populate_recordset(NULL::thing, kept.rows->'thing') t), "
    "needed AS (SELECT i.thing_id AS id FROM kept, "
    "jsonb_populate_recordset(NULL::thing_image, kept.rows->'thing_image') i "
    "UNION SELECT l.thing_id FROM kept, "
    "jsonb_populate_recordset(NULL::thing_tag, kept.rows->'thing_tag') l "
    "UNION SELECT n.thing_id FROM kept, "
    "jsonb_populate_recordset(NULL::thing_notification, kept.rows->'thing_notification') n) "
    "SELECT n.id FROM needed n WHERE n.id NOT IN (SELECT id FROM own) "
    "AND NOT EXISTS (SELECT 1 FROM thing x WHERE x.id = n.id) ORDER BY n.id";

// Parents before the rows that name them; the tag links come apart, after the tags. Values of
// fields deleted since stay behind.
constexpr std::string_view kPutBack =
    "SELECT trash_put_back('place', rows->'place'), "
    "trash_put_back('place_image', rows->'place_image'), trash_put_back('thing', rows->'thing'), "
    "trash_put_back('place_thing', rows->'place_thing'), "
    "trash_put_back('thing_image', rows->'thing_image'), "
    "trash_put_back('thing_notification', rows->'thing_notification'), "
    "trash_put_back('reminder_detail', rows->'reminder_detail'), "
    "trash_put_back('thing_quantity', rows->'thing_quantity'), "
    "trash_put_back('thing_field_value', (SELECT jsonb_agg(v) FROM "
    "jsonb_array_elements(rows->'thing_field_value') v WHERE EXISTS (SELECT 1 FROM field f "
    "WHERE f.id = (v->>'field_id')::bigint))), "
    "trash_put_back('place_field_value', (SELECT jsonb_agg(v) FROM "
    "jsonb_array_elements(rows->'place_field_value') v WHERE EXISTS (SELECT 1 FROM field f "
    "WHERE f.id = (v->>'field_id')::bigint))), "
    "trash_put_back('document', rows->'document') FROM trash WHERE id = $1";

// A tag is skipped when either its id or its title is in use. If the record keeps tag 4 "winter"
// and a tag 9 "winter" exists by now, nothing is inserted, and the links of tag 4 go to tag 9 in
// the next statement.
constexpr std::string_view kPutBackTags =
    "INSERT INTO tag (id, title, style, created_at, updated_at) "
    "SELECT o.id, o.title, o.style, o.created_at, o.updated_at FROM trash t, "
    "jsonb_populate_recordset(NULL::tag, t.rows->'tag') o WHERE t.id = $1 "
    "AND NOT EXISTS (SELECT 1 FROM tag x WHERE x.id = o.id OR x.title = o.title)";

// A link goes to its own tag where that still exists, else to the oldest tag of its title.
constexpr std::string_view kPutBackThingTags =
    "INSERT INTO thing_tag (thing_id, tag_id) SELECT DISTINCT l.thing_id, "
    "coalesce((SELECT x.id FROM tag x WHERE x.id = l.tag_id), "
    "(SELECT min(x.id) FROM tag x WHERE x.title = o.title)) FROM trash t "
    "CROSS JOIN jsonb_populate_recordset(NULL::thing_tag, t.rows->'thing_tag') l "
    "LEFT JOIN jsonb_populate_recordset(NULL::tag, t.rows->'tag') o ON o.id = l.tag_id "
    "WHERE t.id = $1";

// The photograph and document files a deleted record's rows name, as one array text.
constexpr std::string_view kTake =
    "WITH gone AS (DELETE FROM trash WHERE id = $1 RETURNING id, rows) "
    "SELECT g.id, (SELECT coalesce(json_agg(e->>'image'), '[]') FROM "
    "(SELECT jsonb_array_elements(coalesce(g.rows->'place_image', '[]')) UNION ALL "
    "SELECT jsonb_array_elements(coalesce(g.rows->'thing_image', '[]')) UNION ALL "
    "SELECT jsonb_build_object('image', d->>'file') "
    "FROM jsonb_array_elements(coalesce(g.rows->'document', '[]')) AS d) AS x(e))::text FROM gone "
    "g";

// With 30 days, a record deleted 30 days and one second ago goes and one deleted 29 days ago
// stays. Documents hold their name under 'file', so each is wrapped as an object with the key
// 'image', which lets one expression read all three sources. A record with no files, such as a
// tag's, answers '[]' instead of NULL.
constexpr std::string_view kTakeExpired =
    "WITH gone AS (DELETE FROM trash WHERE deleted_at < now() - make_interval(days => $1::int) "
    "RETURNING id, rows) "
    "SELECT g.id, (SELECT coalesce(json_agg(e->>'image'), '[]') FROM "
    "(SELECT jsonb_array_elements(coalesce(g.rows->'place_image', '[]')) UNION ALL "
    "SELECT jsonb_array_elements(coalesce(g.rows->'thing_image', '[]')) UNION ALL "
    "SELECT jsonb_build_object('image', d->>'file') "
    "FROM jsonb_array_elements(coalesce(g.rows->'document', '[]')) AS d) AS x(e))::text "
    "FROM gone g ORDER BY g.id";

// Writes the ids as a PostgreSQL array literal for the ::bigint[] casts: 3 and 8 give "{3,8}". No
// ids give "{}", and = ANY of an empty array matches no row, so the tables concerned are kept as
// empty lists.
std::string ArrayText(const std::vector<int64_t>& ids) {
  std::string out = "{";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(ids[i]);
  }
  return out + "}";
}

// The names of a JSON array of strings as PostgreSQL writes it: ["/files/a.jpg", ...]. Image
// names are plain paths, so the only escapes to undo are of quotes and backslashes.
std::vector<std::string> Names(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  // Each round starts at the opening quote of a name. The text "[]" has no quote and gives an
  // empty list; a JSON null is written bare, so it is passed over as well.
  while ((i = text.find('"', i)) != std::string_view::npos) {
    std::string name;
    for (++i; i < text.size() && text[i] != '"'; ++i) {
      // Drops the backslash and lets the character after it be copied as it is, so an escaped
      // quote joins the name instead of ending it.
      if (text[i] == '\\' && i + 1 < text.size()) ++i;
      name += text[i];
    }
    // Steps past the closing quote; otherwise the next search would take it for the opening quote
    // of another name.
    ++i;
    out.push_back(std::move(name));
  }
  return out;
}

// Expects the columns id and file list, as both taking statements select them. No rows give an
// empty vector and no error; a row that cannot be read fails the whole result.
Result<std::vector<models::TakenTrash>> ReadTaken(const db::Rows& rows) {
  std::vector<models::TakenTrash> out;
  for (int r = 0; r < rows.Size(); ++r) {
    models::TakenTrash taken;
    std::string files;
    if (auto read = ReadRow(rows, r, taken.ID, files); !read) return read.error();
    taken.files = Names(files);
    out.push_back(std::move(taken));
  }
  return out;
}

// Reads the nine columns shared by kList and kLock by position, so a column added to or moved in
// one of them must change in the other and here too.
Result<std::vector<models::TrashRecord>> ReadRecords(const db::Rows& rows) {
  std::vector<models::TrashRecord> out;
  for (int r = 0; r < rows.Size(); ++r) {
    models::TrashRecord t;
    if (auto read = ReadRow(rows, r, t.ID, t.Kind, t.ItemID, t.Title, t.Things, t.Places,
                            t.Photographs, t.DeletedBy, t.DeletedAt);
        !read) {
      return read.error();
    }
    out.push_back(std::move(t));
  }
  return out;
}

}  // namespace

// The namespace has to be written out: inside this member a plain BeginTx would name the member
// itself.
asio::awaitable<Result<db::Tx>> TrashRepository::BeginTx(db::IsolationLevel level) {
  co_return co_await repositories::BeginTx(*db_, level);
}

// What was kept, put back or taken on tx lasts only once this succeeds, together with the caller's
// own changes on the same transaction.
asio::awaitable<Result<void>> TrashRepository::CommitTx(db::Tx* tx) {
  co_return co_await repositories::CommitTx(*db_, tx);
}

// The two vectors are references, and an awaitable does not run until it is awaited, so the caller
// must keep them alive until then. Any kind other than 'place' has its title looked up among the
// things, and an item that is not found gets an empty title.
asio::awaitable<Result<int64_t>> TrashRepository::Keep(std::string kind, int64_t item_id,
                                                       const std::vector<int64_t>& thing_ids,
                                                       const std::vector<int64_t>& place_ids,
                                                       std::string deleted_by, db::Tx* tx) {
  db::Params params{db::P(std::move(kind)), db::P(item_id), db::P(ArrayText(thing_ids)),
                    db::P(ArrayText(place_ids)), db::P(std::move(deleted_by))};
  auto rows = co_await db_->Query(tx, kKeep, std::move(params));
  if (!rows) co_return rows.error();
  int64_t id = 0;
  // Row 0 needs no size check: the INSERT selects without a FROM clause, so it writes exactly one
  // record even when both id lists are empty.
  if (auto read = ReadRow(*rows, 0, id); !read) co_return read.error();
  co_return id;
}

// Runs a statement that takes the item's id as $1 and the deleting user as $2. These statements
// select from the item's own row, so an absent item inserts nothing and returns no id, which
// becomes the no-rows error. The SQL is passed as a view and must outlive the query, as the
// constants here do.
asio::awaitable<Result<int64_t>> TrashRepository::KeepOne(std::string_view sql, int64_t item_id,
                                                          std::string deleted_by, db::Tx* tx) {
  db::Params params{db::P(item_id), db::P(std::move(deleted_by))};
  auto rows = co_await db_->Query(tx, sql, std::move(params));
  if (!rows) co_return rows.error();
  if (rows->Size() == 0) co_return base::NoRowsError();
  int64_t id = 0;
  if (auto read = ReadRow(*rows, 0, id); !read) co_return read.error();
  co_return id;
}

// The image id alone does not tell which of the two photograph tables is meant; the owner picks
// the statement, and any value other than kThing means a place's photograph.
asio::awaitable<Result<int64_t>> TrashRepository::KeepPhotograph(models::PhotographOf owner,
                                                                 int64_t image_id,
                                                                 std::string deleted_by,
                                                                 db::Tx* tx) {
  co_return co_await KeepOne(
      owner == models::PhotographOf::kThing ? kKeepThingImage : kKeepPlaceImage, image_id,
      std::move(deleted_by), tx);
}

// Must run before the tag's links are removed as well as before the tag is: links already gone at
// this point are missing from the record and cannot be restored.
asio::awaitable<Result<int64_t>> TrashRepository::KeepTag(int64_t tag_id, std::string deleted_by,
                                                          db::Tx* tx) {
  co_return co_await KeepOne(kKeepTag, tag_id, std::move(deleted_by), tx);
}

// The reminder is found by its thing's id, which also becomes the record's item_id. The row in
// thing_notification decides: without it the answer is the no-rows error, even if reminder_detail
// has a row for the thing.
asio::awaitable<Result<int64_t>> TrashRepository::KeepReminder(int64_t thing_id,
                                                               std::string deleted_by, db::Tx* tx) {
  co_return co_await KeepOne(kKeepReminder, thing_id, std::move(deleted_by), tx);
}

// Reads outside any caller's transaction and takes no locks, so a listed record may be gone by the
// time it is to be restored; Lock then answers the no-rows error.
asio::awaitable<Result<std::vector<models::TrashRecord>>> TrashRepository::List() {
  auto rows = co_await db_->Query(kList);
  if (!rows) co_return rows.error();
  co_return ReadRecords(*rows);
}

// The counts in the answered record are always 0, whatever it holds. If another transaction
// removes the record while this one waits for the lock, then at the read committed level the query
// finds no row and the no-rows error follows.
asio::awaitable<Result<models::TrashRecord>> TrashRepository::Lock(int64_t id, db::Tx* tx) {
  db::Params params{db::P(id)};
  auto rows = co_await db_->Query(tx, kLock, std::move(params));
  if (!rows) co_return rows.error();
  auto records = ReadRecords(*rows);
  if (!records) co_return records.error();
  if (records->empty()) co_return base::NoRowsError();
  co_return std::move(records->front());
}

// Having no such record is an ordinary answer here, an empty optional, so that the caller can tell
// it from a failed query.
asio::awaitable<Result<std::optional<int64_t>>> TrashRepository::LockPlaceRecord(int64_t place_id,
                                                                                 db::Tx* tx) {
  db::Params params{db::P(place_id)};
  auto rows = co_await db_->Query(tx, kLockPlaceRecord, std::move(params));
  if (!rows) co_return rows.error();
  if (rows->Size() == 0) co_return std::optional<int64_t>();
  int64_t id = 0;
  if (auto read = ReadRow(*rows, 0, id); !read) co_return read.error();
  co_return std::optional<int64_t>(id);
}

// An empty answer means that no place is lacking, but an id without a record gives the same, so
// the record's existence has to be settled by Lock beforehand.
asio::awaitable<Result<std::vector<int64_t>>> TrashRepository::MissingPlaces(int64_t id,
                                                                             db::Tx* tx) {
  db::Params params{db::P(id)};
  auto rows = co_await db_->Query(tx, kMissingPlaces, std::move(params));
  if (!rows) co_return rows.error();
  std::vector<int64_t> out;
  for (int r = 0; r < rows->Size(); ++r) {
    int64_t place = 0;
    if (auto read = ReadRow(*rows, r, place); !read) co_return read.error();
    out.push_back(place);
  }
  co_return out;
}

// Matters for records that hold rows of a thing without the thing itself. For a deleted tag that
// was linked to things 11 and 12, of which 12 is gone since, the answer is 12. As with the places,
// an unknown record id gives an empty list.
asio::awaitable<Result<std::vector<int64_t>>> TrashRepository::MissingThings(int64_t id,
                                                                             db::Tx* tx) {
  db::Params params{db::P(id)};
  auto rows = co_await db_->Query(tx, kMissingThings, std::move(params));
  if (!rows) co_return rows.error();
  std::vector<int64_t> out;
  for (int r = 0; r < rows->Size(); ++r) {
    int64_t thing = 0;
    if (auto read = ReadRow(*rows, r, thing); !read) co_return read.error();
    out.push_back(thing);
  }
  co_return out;
}

// The order is fixed: tags go in before the links, which look up their tag in the table. They are
// separate statements because a PostgreSQL query does not see rows inserted by its own statement.
// A failure leaves the earlier inserts pending on the transaction, so the caller must not commit
// after an error. An unknown id inserts nothing and still succeeds, and the record stays until
// Take.
asio::awaitable<Result<void>> TrashRepository::PutBack(int64_t id, db::Tx* tx) {
  for (const std::string_view sql : {kPutBack, kPutBackTags, kPutBackThingTags}) {
    // Built anew for each statement, because the parameters are moved into the query.
    db::Params params{db::P(id)};
    if (auto r = co_await db_->Query(tx, sql, std::move(params)); !r) co_return r.error();
  }
  co_return Result<void>();
}

// After a PutBack on the same transaction the answered files are named by live rows again, so they
// must not be removed in that case.
asio::awaitable<Result<models::TakenTrash>> TrashRepository::Take(int64_t id, db::Tx* tx) {
  db::Params params{db::P(id)};
  auto rows = co_await db_->Query(tx, kTake, std::move(params));
  if (!rows) co_return rows.error();
  auto taken = ReadTaken(*rows);
  if (!taken) co_return taken.error();
  if (taken->empty()) co_return base::NoRowsError();
  co_return std::move(taken->front());
}

// Does not look at Enabled(): with 0 days the cutoff is the current time, so every record deleted
// before it is taken. Finding nothing expired gives an empty list, not the no-rows error that Take
// answers.
asio::awaitable<Result<std::vector<models::TakenTrash>>> TrashRepository::TakeExpired() {
  db::Params params{db::P(days_)};
  auto rows = co_await db_->Query(kTakeExpired, std::move(params));
  if (!rows) co_return rows.error();
  co_return ReadTaken(*rows);
}

}  // namespace cubbyhold::repositories
