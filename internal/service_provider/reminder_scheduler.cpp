#include "internal/service_provider/reminder_scheduler.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <optional>
#include <vector>

#include "internal/repositories/quantity.h"
#include "internal/repositories/reminder_delivery.h"

namespace cubbyhold::service_provider {

namespace asio = boost::asio;
namespace db = services::db;
using namespace asio::experimental::awaitable_operators;

namespace {

// Lines of one digest; the rest wait for the next one.
constexpr int64_t kMostLines = 200;
// How long a send in flight may go on after Stop before it is abandoned.
constexpr std::chrono::seconds kFinishLimit{5};

constexpr auto kNoError = asio::as_tuple(asio::use_awaitable);

constexpr std::string_view kWebhookChannel = "webhook ";

}  // namespace

// Everything below runs on one strand, so the timers and flags need no lock.
struct ReminderScheduler::State : std::enable_shared_from_this<State> {
  State(std::shared_ptr<db::Pool> p, services::reminders::Sender s, Options o,
        services::telemetry::Instruments& t)
      : pool(std::move(p)),
        deliveries(pool),
        quantities(pool),
        sender(std::move(s)),
        period(o.period),
        telemetry(t) {}

  std::shared_ptr<db::Pool> pool;
  repositories::ReminderDeliveryRepository deliveries;
  repositories::QuantityRepository quantities;
  services::reminders::Sender sender;
  std::chrono::seconds period;
  services::telemetry::Instruments& telemetry;
  std::optional<asio::strand<asio::any_io_executor>> strand;
  std::optional<asio::steady_timer> wait;  // between checks
  std::optional<asio::steady_timer> stop;  // expires kFinishLimit after Stop
  bool stopping = false;
  std::atomic<bool> running{false};

  asio::awaitable<void> Run();
  asio::awaitable<void> Check();
  asio::awaitable<void> Sender();
  // One claim: false when there was none (or the database failed), so the sender rests.
  asio::awaitable<bool> SendOne();
  // Ends kFinishLimit after Stop.
  asio::awaitable<void> Abandoned();
};

asio::awaitable<void> ReminderScheduler::State::Run() {
  auto self = shared_from_this();
  while (!stopping) {
    co_await Check();
    if (stopping) break;
    wait->expires_after(period);
    co_await wait->async_wait(kNoError);
  }
  running = false;
}

asio::awaitable<void> ReminderScheduler::State::Check() {
  // A failed check leaves everything as it was; the next one tries again.
  if (auto added = co_await deliveries.Enqueue(sender.MailEnabled(), true); !added) co_return;
  if (auto backlog = co_await deliveries.Backlog(); backlog) {
    telemetry.ReminderBacklog().Set(static_cast<double>(*backlog));
  }
  // One claim finds out whether there is anything to send; only then do several senders share
  // the work, each holding one claim (and one pooled connection) at a time. An idle check holds
  // one connection at a time.
  const bool more = co_await SendOne();
  if (!more || stopping) co_return;
  co_await (Sender() && Sender() && Sender() && Sender());
}

asio::awaitable<void> ReminderScheduler::State::Sender() {
  // Not `while (!stopping && co_await SendOne())`: g++ 12 compiles a co_await inside a loop's
  // condition to a trap instruction.
  while (!stopping) {
    const bool more = co_await SendOne();
    if (!more) break;
  }
}

asio::awaitable<void> ReminderScheduler::State::Abandoned() {
  for (;;) {
    auto [ec] = co_await stop->async_wait(kNoError);
    if (!ec && stopping) co_return;
  }
}

asio::awaitable<bool> ReminderScheduler::State::SendOne() {
  auto tx = co_await pool->Begin(db::IsolationLevel::kReadCommitted);
  if (!tx) co_return false;
  auto claim = co_await deliveries.Claim(&*tx, kMostLines);
  if (!claim || !*claim) co_return false;
  std::vector<int64_t> gone;
  std::vector<int64_t> due;
  std::vector<models::DigestLine> lines;
  // A webhook or address taken out of the settings is told nothing more.
  const auto& hooks = (*claim)->Settings.Webhooks;
  const bool is_hook = (*claim)->Channel.starts_with(kWebhookChannel);
  const bool channel_stands =
      is_hook ? std::find(hooks.begin(), hooks.end(),
                          (*claim)->Channel.substr(kWebhookChannel.size())) != hooks.end()
              : !(*claim)->Settings.Email.empty();
  for (auto& line : (*claim)->Lines) {
    const bool current = line.Current && channel_stands;
    (current ? due : gone).push_back(line.DeliveryID);
    if (current) lines.push_back(std::move(line));
  }
  if (!gone.empty()) {
    if (auto r = co_await deliveries.Drop(&*tx, gone); !r) co_return false;
  }
  if (!lines.empty()) {
    // The running-low things ride along with the reminders; a failure to read them leaves them
    // out rather than holding the reminders back.
    auto low = co_await quantities.Low();
    const std::vector<models::LowThing> running_low =
        low ? std::move(*low) : std::vector<models::LowThing>();
    auto sent = co_await (sender.SendDigest(**claim, lines, running_low) || Abandoned());
    // Abandoned: the transaction is dropped uncommitted, so the claim is free again.
    if (sent.index() == 1) co_return false;
    const auto& result = std::get<0>(sent);
    // A failure is the delivery's outcome, not the operator's concern: it is recorded and
    // counted, never logged.
    const std::string outcome = result ? *result : result.error().message;
    const std::string_view counted = result ? "sent" : "failed";
    telemetry.ReminderDeliveries(is_hook ? "webhook" : "mail", counted)
        .Increment(static_cast<double>(due.size()));
    if (auto r = co_await deliveries.Record(&*tx, due, result.ok(), outcome); !r) co_return false;
  }
  auto committed = co_await pool->Commit(*tx);
  co_return committed.ok();
}

ReminderScheduler::ReminderScheduler(std::shared_ptr<db::Pool> pool,
                                     services::reminders::Sender sender, Options options,
                                     services::telemetry::Instruments& telemetry)
    : state_(std::make_shared<State>(std::move(pool), std::move(sender), options, telemetry)) {}

ReminderScheduler::~ReminderScheduler() = default;

void ReminderScheduler::Start(asio::any_io_executor executor) {
  state_->strand.emplace(asio::make_strand(executor));
  state_->wait.emplace(*state_->strand);
  state_->stop.emplace(*state_->strand, asio::steady_timer::time_point::max());
  state_->running = true;
  asio::co_spawn(*state_->strand, state_->Run(), asio::detached);
}

void ReminderScheduler::Stop() {
  if (!state_->strand) return;
  asio::dispatch(*state_->strand, [state = state_] {
    state->stopping = true;
    state->wait->cancel();
    state->stop->expires_after(kFinishLimit);
  });
}

asio::awaitable<void> ReminderScheduler::Joined() {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  while (state_->running) {
    timer.expires_after(std::chrono::milliseconds(10));
    co_await timer.async_wait(kNoError);
  }
}

}  // namespace cubbyhold::service_provider
