/*
 * Composes a digest or a test and sends it on the channel the caller names: a channel with the
 * webhook prefix is posted to the URL after it, and any other goes out as mail. SendDigest and
 * SendTest choose the channel and build the content, while Mail and Post do the sending and turn
 * what comes back into the outcome's text or an error. These methods are coroutines that use the
 * object's members while they run, so the Sender must outlive every awaitable it has returned.
 */
#include "internal/services/reminders/sender.h"

#include <boost/json.hpp>
#include <chrono>

#include "internal/services/reminders/digest.h"
#include "internal/services/reminders/mail.h"
#include "internal/services/reminders/webhook_body.h"

namespace cubbyhold::services::reminders {

namespace {

// The space counts in size(), so substr cuts 8 characters and leaves the URL without a leading
// blank.
constexpr std::string_view kWebhookChannel = "webhook ";

constexpr const char* kTestSubject = "Cubbyhold: a test of your reminders";
constexpr const char* kTestText =
    "This is a test from Cubbyhold. Your due reminders will come this way.";

}  // namespace

Sender::Sender(mailer::Service mailer, webhook::Client webhooks, std::string public_url,
               std::string_view token_key)
    : mailer_(std::move(mailer)),
      webhooks_(std::move(webhooks)),
      public_url_(std::move(public_url)),
      links_(token_key),
      secrets_(token_key) {
  // The slash is settled once here so that SendDigest can append "remind/" directly. An empty
  // address must stay empty, because that is what turns the links off.
  if (!public_url_.empty() && !public_url_.ends_with('/')) public_url_ += '/';
}

boost::asio::awaitable<base::Result<std::string>> Sender::SendDigest(
    const models::DigestClaim& claim, const std::vector<models::DigestLine>& lines,
    const std::vector<models::LowThing>& low) const {
  LinkFor link;
  if (!public_url_.empty()) {
    // The time is read once, so all links of one digest are signed with the same now.
    link = [this, now = std::chrono::system_clock::now()](const models::DigestLine& line,
                                                          LinkAction action) {
      // Floor drops the fraction downwards on both sides of the epoch: half a second before it
      // gives -1, not 0.
      const int64_t occurrence = std::chrono::floor<std::chrono::seconds>(line.Occurrence.instant)
                                     .time_since_epoch()
                                     .count();
      return public_url_ + "remind/" + links_.Sign(line.ThingID, occurrence, action, now);
    };
  }
  if (claim.Channel.starts_with(kWebhookChannel)) {
    co_return co_await Post(claim.Settings.UserID, claim.WebhookNonce,
                            claim.Channel.substr(kWebhookChannel.size()),
                            ComposeWebhookBody(claim.Settings, lines, link));
  }
  co_return co_await Mail(claim.Settings, ComposeDigest(claim.Settings, lines, link, low));
}

boost::asio::awaitable<base::Result<std::string>> Sender::SendTest(
    const models::ReminderSettings& settings, const std::optional<std::string>& nonce,
    std::string_view channel) const {
  if (channel.starts_with(kWebhookChannel)) {
    // The keys are those of a real digest body with an empty array, so a receiver that reads one
    // can read the other.
    const std::string body = boost::json::serialize(boost::json::object{
        {"subject", kTestSubject}, {"text", kTestText}, {"reminders", boost::json::array()}});
    co_return co_await Post(settings.UserID, nonce,
                            std::string(channel.substr(kWebhookChannel.size())), body);
  }
  // The text goes into the HTML unescaped, which holds only while kTestText has no markup
  // characters.
  const Digest digest{
      kTestSubject, std::string(kTestText) + "\n",
      "<!DOCTYPE html>\n<html><body>\n<p>" + std::string(kTestText) + "</p>\n</body></html>\n"};
  co_return co_await Mail(settings, digest);
}

boost::asio::awaitable<base::Result<std::string>> Sender::Mail(
    const models::ReminderSettings& settings, const Digest& digest) const {
  if (!mailer_.IsEnabled()) co_return base::MakeError("mail is off: the SMTP settings are not set");
  auto message = ComposeMail(mailer_.User(), settings.Email, digest);
  co_return co_await mailer_.SendComposed(settings.Email, std::move(message));
}

boost::asio::awaitable<base::Result<std::string>> Sender::Post(
    int64_t user_id, const std::optional<std::string>& nonce, std::string url,
    std::string body) const {
  webhook::Headers headers;
  // Without a secret the user has not asked for signed posts (an ntfy topic needs none).
  if (nonce) {
    // The signature covers the exact bytes sent, and must be computed before body is moved into
    // the post below.
    headers.emplace_back("X-Cubbyhold-Signature",
                         WebhookSecrets::Signature(secrets_.Secret(user_id, *nonce), body));
  }
  auto answer = co_await webhooks_.Post(std::move(url), std::move(body), std::move(headers));
  if (!answer) co_return answer.error();
  // An answer that arrived can still be a failure: a 302 or a 500 becomes an error carrying its
  // status text.
  if (!answer->Accepted()) co_return base::MakeError(answer->Text());
  co_return answer->Text();
}

}  // namespace cubbyhold::services::reminders
