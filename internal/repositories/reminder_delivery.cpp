/*
 * Turns due reminders into queued deliveries and hands them to senders in batches, one user's
 * channel at a time. Enqueue adds the pending rows together with a claim row per user and channel.
 * Claim locks one such row on the caller's transaction and reads the settings, nonce and lines
 * under that lock; Record and Drop then write the result for the delivery ids they are given. The
 * lock lasts until the transaction ends, so the caller keeps the same one open from Claim through
 * Record or Drop.
 */
#include "internal/repositories/reminder_delivery.h"

#include <boost/json.hpp>
#include <string_view>
#include <utility>

#include "internal/repositories/common.h"

namespace cubbyhold::repositories {

namespace db = services::db;
using base::Result;

namespace {

// Shared by GetSettings and Claim, and read by position in ReadSettings, so a change in the column
// order must be made there too. The webhooks leave as JSON text, which a JSON parser can read
// without knowing PostgreSQL's array syntax.
constexpr std::string_view kGetSettings =
    "SELECT user_id, email, zone, digest_hour, lead_days, array_to_json(webhooks)::text "
    "FROM reminder_settings WHERE user_id = $1";

// On conflict every setting is overwritten, so the caller passes the whole record and not just
// what changed.
constexpr std::string_view kPutSettings =
    "INSERT INTO reminder_settings (user_id, email, zone, digest_hour, lead_days, webhooks) "
    "VALUES ($1, $2, $3, $4::integer, $5, $6::text[]) ON CONFLICT (user_id) DO UPDATE SET "
    "email = EXCLUDED.email, zone = EXCLUDED.zone, digest_hour = EXCLUDED.digest_hour, "
    "lead_days = EXCLUDED.lead_days, webhooks = EXCLUDED.webhooks, updated_at = now()";

// An occurrence is due for a user once its date, moved earlier by the lead time, has come: at
// once without a digest hour, else at the latest digest hour that has passed on the user's
// wall clock. Those recorded already are skipped before the insert: a reminder left overdue
// would otherwise cost every check a conflicting insert per user and channel. The conflict
// clause stays for another instance's insert in between. The bound of now and the longest lead
// time (60 days) changes no answer but lets the planner see how few reminders can be due:
// without it, it expects a third of them per user and compiles the plan (JIT), 260 ms a check
// over 50,000 reminders.
constexpr std::string_view kEnqueue =
    "WITH settings AS ("
    "SELECT s.*, date_trunc('day', now() AT TIME ZONE s.zone) "
    "+ make_interval(hours => coalesce(s.digest_hour, 0)) AS digest_local, "
    "now() AT TIME ZONE s.zone AS now_local FROM reminder_settings s), "
    "cutoff AS ("
    "SELECT user_id, lead_days, email, webhooks, CASE WHEN digest_hour IS NULL THEN now() "
    "WHEN digest_local <= now_local THEN digest_local AT TIME ZONE zone "
    "ELSE (digest_local - interval '1 day') AT TIME ZONE zone END AS until FROM settings), "
    "channels AS ("
    "SELECT user_id, lead_days, until, 'mail' AS channel FROM cutoff WHERE $1 AND email <> '' "
    "UNION ALL "
    "SELECT user_id, lead_days, until, 'webhook ' || w FROM cutoff, unnest(webhooks) w WHERE $2), "
    "added AS ("
    "INSERT INTO reminder_delivery (user_id, thing_id, occurrence, channel) "
    "SELECT c.user_id, n.thing_id, n.notification_date, c.channel FROM channels c "
    "JOIN thing_notification n ON n.notification_date <= c.until + make_interval(days => "
    "c.lead_days) AND n.notification_date <= now() + interval '60 days' "
    "WHERE NOT EXISTS (SELECT 1 FROM reminder_delivery d WHERE d.user_id = c.user_id "
    "AND d.thing_id = n.thing_id AND d.occurrence = n.notification_date "
    "AND d.channel = c.channel) ON CONFLICT DO NOTHING RETURNING user_id, channel), "
    "claims AS ("
    "INSERT INTO reminder_claim (user_id, channel) SELECT DISTINCT user_id, channel FROM added "
    "ON CONFLICT DO NOTHING) "
    "SELECT count(*) FROM added";

constexpr std::string_view kGetNonce =
    "SELECT nonce FROM reminder_webhook_secret WHERE user_id = $1";

constexpr std::string_view kBacklog =
    "SELECT count(*) FROM reminder_delivery WHERE state = 'pending'";

// FOR UPDATE OF c locks the claim row alone, and SKIP LOCKED passes over channels held by other
// senders instead of waiting for them. Claim rows stay in place after their deliveries are
// finished; the EXISTS leaves them out until a delivery is pending and due again. Without an ORDER
// BY, which channel comes first is not fixed.
constexpr std::string_view kClaim =
    "SELECT c.user_id, c.channel FROM reminder_claim c WHERE EXISTS (SELECT 1 FROM "
    "reminder_delivery d WHERE d.user_id = c.user_id AND d.channel = c.channel "
    "AND d.state = 'pending' AND d.next_attempt_at <= now()) "
    "LIMIT 1 FOR UPDATE OF c SKIP LOCKED";

// Read after the lock is held, so what another sender recorded before it let go is seen.
constexpr std::string_view kClaimLines =
    "WITH RECURSIVE path (id, path) AS ("
    "SELECT id, title FROM place WHERE parent_id IS NULL "
    "UNION ALL "
    "SELECT p.id, path.path || ' / ' || p.title FROM place p JOIN path ON p.parent_id = path.id) "
    "SELECT d.id, d.thing_id, d.occurrence, n.notification_date IS NOT DISTINCT FROM d.occurrence, "
    "coalesce(t.title, ''), coalesce(path.path, ''), coalesce(rd.note, '') "
    "FROM reminder_delivery d "
    "LEFT JOIN thing t ON t.id = d.thing_id "
    "LEFT JOIN thing_notification n ON n.thing_id = d.thing_id "
    "LEFT JOIN reminder_detail rd ON rd.thing_id = d.thing_id "
    "LEFT JOIN place_thing pt ON pt.thing_id = d.thing_id "
    "LEFT JOIN path ON path.id = pt.place_id "
    "WHERE d.user_id = $1 AND d.channel = $2 AND d.state = 'pending' "
    "AND d.next_attempt_at <= now() ORDER BY d.occurrence, d.thing_id LIMIT $3";

// The right-hand sides see attempts as it was before the update. A first failure finds 0, stores 1
// and waits 1 minute; the second finds 1 and waits 5; the third finds 2 and waits 30; the fourth
// finds 3, and 3 + 1 >= 4 makes it failed. Rows that end as sent or failed get a next_attempt_at
// as well, which has no effect because kClaim and kClaimLines take pending rows only.
constexpr std::string_view kRecord =
    "UPDATE reminder_delivery SET attempts = attempts + 1, outcome = $3, updated_at = now(), "
    "state = CASE WHEN $2 THEN 'sent' WHEN attempts + 1 >= 4 THEN 'failed' ELSE 'pending' END, "
    "next_attempt_at = now() + CASE attempts WHEN 0 THEN interval '1 minute' "
    "WHEN 1 THEN interval '5 minutes' ELSE interval '30 minutes' END "
    "WHERE id = ANY ($1::bigint[])";

// The row is kept rather than deleted: the NOT EXISTS in kEnqueue still finds it, so the same
// occurrence is not queued again for that channel. Attempts and outcome stay as they were.
constexpr std::string_view kDrop =
    "UPDATE reminder_delivery SET state = 'dropped', updated_at = now() "
    "WHERE id = ANY ($1::bigint[])";

// The left join keeps deliveries whose thing is gone, with an empty title. Rows changed in one
// transaction share the same now(), so the id settles their order.
constexpr std::string_view kRecent =
    "SELECT d.thing_id, coalesce(t.title, ''), d.occurrence, d.channel, d.state, d.attempts, "
    "d.outcome, d.updated_at FROM reminder_delivery d LEFT JOIN thing t ON t.id = d.thing_id "
    "WHERE d.user_id = $1 ORDER BY d.updated_at DESC, d.id DESC LIMIT $2";

// A text array literal: every element quoted, quotes and backslashes escaped.
std::string ArrayLiteral(const std::vector<std::string>& items) {
  // The quotes keep commas, braces, empty strings and the word NULL inside an element as plain
  // text. The items a"b and c\d become {"a\"b","c\\d"}, and no items give {}, the empty array.
  std::string out = "{";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    out += '"';
    for (char c : items[i]) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out + "}";
}

// Numbers need no quoting: 7 and 12 give {7,12}. An empty list gives {}, which matches no id, so
// Record and Drop then change nothing.
std::string IdArray(const std::vector<int64_t>& ids) {
  std::string out = "{";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(ids[i]);
  }
  return out + "}";
}

Result<models::ReminderSettings> ReadSettings(const db::Rows& rows, int r) {
  models::ReminderSettings s;
  if (auto read = ReadRow(rows, r, s.UserID, s.Email, s.Zone, s.DigestHour, s.LeadDays); !read) {
    return read.error();
  }
  boost::system::error_code ec;
  // With an error code passed in, malformed JSON is reported through ec instead of thrown, so it
  // can become an ordinary error result.
  const boost::json::value hooks = boost::json::parse(rows.Text(r, 5), ec);
  if (ec || !hooks.is_array()) return base::MakeError("reading webhooks: " + ec.message());
  for (const auto& h : hooks.get_array()) {
    // Elements that are not strings, such as a null in the array, are skipped without failing the
    // read.
    if (h.is_string()) s.Webhooks.emplace_back(h.get_string());
  }
  return s;
}

}  // namespace

boost::asio::awaitable<Result<std::optional<models::ReminderSettings>>>
ReminderDeliveryRepository::GetSettings(int64_t user_id) {
  db::Params params{db::P(user_id)};
  auto rows = co_await db_->Query(kGetSettings, std::move(params));
  if (!rows) co_return rows.error();
  if (rows->Size() == 0) co_return std::optional<models::ReminderSettings>();
  auto settings = ReadSettings(*rows, 0);
  if (!settings) co_return settings.error();
  co_return std::optional<models::ReminderSettings>(std::move(*settings));
}

boost::asio::awaitable<Result<void>> ReminderDeliveryRepository::PutSettings(
    models::ReminderSettings s) {
  // The order follows $1 to $6 in kPutSettings. The webhooks travel as one text value that the
  // ::text[] cast turns back into an array.
  db::Params params{db::P(s.UserID),     db::P(s.Email),    db::P(s.Zone),
                    db::P(s.DigestHour), db::P(s.LeadDays), db::P(ArrayLiteral(s.Webhooks))};
  auto rows = co_await db_->Query(kPutSettings, std::move(params));
  if (!rows) co_return rows.error();
  co_return Result<void>{};
}

// With digest hour 8 and a lead of 2 days, a check at 07:30 local time on the 10th still uses the
// digest of the 9th at 08:00, so occurrences up to the 11th at 08:00 are due. From 08:00 on the
// 10th the limit is the 12th at 08:00. The claim rows are inserted by the same statement even
// though its final SELECT does not read them, so a new delivery cannot be committed without one.
boost::asio::awaitable<Result<int64_t>> ReminderDeliveryRepository::Enqueue(bool mail,
                                                                            bool webhooks) {
  db::Params params{db::P(mail ? "true" : "false"), db::P(webhooks ? "true" : "false")};
  auto rows = co_await db_->Query(kEnqueue, std::move(params));
  if (!rows) co_return rows.error();
  co_return rows->Int64(0, 0);
}

boost::asio::awaitable<Result<int64_t>> ReminderDeliveryRepository::Backlog() {
  auto rows = co_await db_->Query(kBacklog);
  if (!rows) co_return rows.error();
  co_return rows->Int64(0, 0);
}

boost::asio::awaitable<Result<std::optional<models::DigestClaim>>>
ReminderDeliveryRepository::Claim(db::Tx* tx, int64_t most) {
  auto claimed = co_await db_->Query(tx, kClaim);
  if (!claimed) co_return claimed.error();
  // Nothing due, or all of it locked by other senders, ends here as an empty optional and not as
  // an error.
  if (claimed->Size() == 0) co_return std::optional<models::DigestClaim>();
  auto user = claimed->Int64(0, 0);
  if (!user) co_return user.error();
  models::DigestClaim claim;
  claim.Channel = std::string(claimed->Text(0, 1));

  db::Params settings_params{db::P(*user)};
  auto settings = co_await db_->Query(tx, kGetSettings, std::move(settings_params));
  if (!settings) co_return settings.error();
  // Without settings there is nothing to say where the digest goes, so a claim row left without
  // them is an error, unlike in GetSettings.
  if (settings->Size() == 0) co_return base::NoRowsError();
  auto read = ReadSettings(*settings, 0);
  if (!read) co_return read.error();
  claim.Settings = std::move(*read);
  // The prefix is the one kEnqueue puts before each webhook's address, including the space; the
  // two must change together.
  if (claim.Channel.starts_with("webhook ")) {
    db::Params nonce_params{db::P(*user)};
    auto nonce = co_await db_->Query(tx, kGetNonce, std::move(nonce_params));
    if (!nonce) co_return nonce.error();
    // A user without a nonce row is no error: WebhookNonce keeps its initial value.
    if (nonce->Size() > 0) claim.WebhookNonce = std::string(nonce->Text(0, 0));
  }

  db::Params params{db::P(*user), db::P(claim.Channel), db::P(most)};
  // Being a statement of its own, this sees what was committed before the lock was taken only if
  // each statement gets a fresh snapshot, as under READ COMMITTED. If another sender finished the
  // work just before, the claim comes back with no lines, which is not the same as no claim.
  auto rows = co_await db_->Query(tx, kClaimLines, std::move(params));
  if (!rows) co_return rows.error();
  for (int r = 0; r < rows->Size(); ++r) {
    models::DigestLine line;
    if (auto got = ReadRow(*rows, r, line.DeliveryID, line.ThingID, line.Occurrence); !got) {
      co_return got.error();
    }
    // IS NOT DISTINCT FROM gives false rather than NULL when the reminder is gone, so a removed
    // and a moved date both read as not current.
    line.Current = rows->Text(r, 3) == "t";
    // The query turns a missing thing, place or note into an empty string, so these columns need
    // no NULL check.
    line.Title = std::string(rows->Text(r, 4));
    line.PlacePath = std::string(rows->Text(r, 5));
    line.Note = std::string(rows->Text(r, 6));
    claim.Lines.push_back(std::move(line));
  }
  co_return std::optional<models::DigestClaim>(std::move(claim));
}

boost::asio::awaitable<Result<void>> ReminderDeliveryRepository::Record(db::Tx* tx,
                                                                        std::vector<int64_t> ids,
                                                                        bool sent,
                                                                        std::string outcome) {
  // The ids should be those of a claim still held: the statement matches by id alone and checks
  // neither the user nor the state.
  db::Params params{db::P(IdArray(ids)), db::P(sent ? "true" : "false"), db::P(std::move(outcome))};
  auto rows = co_await db_->Query(tx, kRecord, std::move(params));
  if (!rows) co_return rows.error();
  co_return Result<void>{};
}

boost::asio::awaitable<Result<void>> ReminderDeliveryRepository::Drop(db::Tx* tx,
                                                                      std::vector<int64_t> ids) {
  db::Params params{db::P(IdArray(ids))};
  auto rows = co_await db_->Query(tx, kDrop, std::move(params));
  if (!rows) co_return rows.error();
  co_return Result<void>{};
}

boost::asio::awaitable<Result<std::vector<models::DeliveryRecord>>>
ReminderDeliveryRepository::Recent(int64_t user_id, int64_t most) {
  db::Params params{db::P(user_id), db::P(most)};
  auto rows = co_await db_->Query(kRecent, std::move(params));
  if (!rows) co_return rows.error();
  std::vector<models::DeliveryRecord> out;
  for (int r = 0; r < rows->Size(); ++r) {
    models::DeliveryRecord d;
    // Fields are filled by position, so their order must match the columns of kRecent.
    if (auto read = ReadRow(*rows, r, d.ThingID, d.Title, d.Occurrence, d.Channel, d.State,
                            d.Attempts, d.Outcome, d.UpdatedAt);
        !read) {
      co_return read.error();
    }
    out.push_back(std::move(d));
  }
  co_return out;
}

}  // namespace cubbyhold::repositories
