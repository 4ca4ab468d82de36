/*
 * Start-up wiring for the registry. Init refuses an empty signing key, then makes the telemetry
 * instruments, lends pointers to them to the mailer and the database pool, and constructs the
 * provider only once both of those have succeeded. The constructor then builds the components from
 * one another, so each initializer relies on members set before it. Two helpers turn the
 * configuration into the scheduler's period and the reminder sender.
 */
#include "internal/service_provider/service_provider.h"

#include "internal/services/auth/device_session.h"

namespace cubbyhold::service_provider {

namespace {

// The sender checks at least every 30 seconds; a test may ask for less.
ReminderScheduler::Options ReminderOptions(const services::env::Service& env) {
  // Zero, a negative number and anything over 30 all become 30, so 0 and 45 both give 30 while 5
  // stays 5.
  const int64_t seconds = env.ReminderCheckInterval();
  return {std::chrono::seconds(seconds <= 0 || seconds > 30 ? 30 : seconds)};
}

// The mailer is taken by value: the constructor passes its member, which is copied here and stays
// usable for other mail.
services::reminders::Sender MakeReminderSender(const services::env::Service& env,
                                               services::mailer::Service mailer) {
  services::webhook::Options webhooks;
  webhooks.allow_private = env.WebhookAllowPrivate();
  return {std::move(mailer), services::webhook::Client(webhooks), env.PublicURL(),
          env.JWTSecretKey()};
}

}  // namespace

// Members are built in the order the class declares them, whatever the order here. The parameters
// env_service and mailer_service are named apart from the members on purpose of lookup: env and
// mailer in the later initializers mean the filled members, not the moved-from arguments.
ServiceProvider::ServiceProvider(std::unique_ptr<services::telemetry::Instruments> telemetry,
                                 services::env::Service env_service,
                                 services::mailer::Service mailer_service,
                                 std::shared_ptr<services::db::Pool> pool)
    : telemetry_(std::move(telemetry)),
      pool_(std::move(pool)),
      env(std::move(env_service)),
      auth(services::auth::Init(env, lanes.passwords)),
      mailer(std::move(mailer_service)),
      placeRepository(repositories::InitPlaceRepository(pool_)),
      thingRepository(repositories::InitThingRepository(pool_)),
      tagRepository(repositories::InitTagRepository(pool_)),
      placeThingRepository(repositories::InitPlaceThingRepository(pool_)),
      placeImageRepository(repositories::InitPlaceImageRepository(pool_)),
      thingImageRepository(repositories::InitThingImageRepository(pool_)),
      thingTagRepository(repositories::InitThingTagRepository(pool_)),
      userRepository(repositories::InitUserRepository(pool_)),
      thingNotificationRepository(repositories::InitThingNotificationRepository(pool_)),
      fileRepository(publicRoot, lanes.photographs),
      findRepository(repositories::InitFindRepository(pool_)),
      thingExportRepository(repositories::InitThingExportRepository(pool_)),
      cascadeRepository(repositories::InitCascadeRepository(pool_, env.TrashDays())),
      backupService(pool_, publicRoot, lanes.photographs),
      reminderRepository(pool_),
      photographService(lanes.photographs, telemetry_->PhotoProcessing()),
      trashRepository(pool_, env.TrashDays()),
      reminderDeliveryRepository(pool_),
      reminderLinkRepository(pool_),
      quantityRepository(pool_),
      fieldRepository(pool_),
      browseRepository(pool_),
      moveRepository(pool_),
      changeCountRepository(pool_),
      reminderWebhookSecretRepository(pool_),
      reminderCalendarRepository(pool_),
      historyRepository(pool_),
      documentRepository(pool_),
      documentFiles(publicRoot, fileRepository),
      documentService(lanes.photographs, {services::documents::HelperBesideExecutable()}),
      deviceSessionRepository(pool_, services::auth::kSessionLifetime.count()),
      reminderSender(MakeReminderSender(env, mailer)),
      reminderScheduler(pool_, reminderSender, ReminderOptions(env), *telemetry_) {}

boost::asio::awaitable<base::Result<std::unique_ptr<ServiceProvider>>> Init(
    boost::asio::any_io_executor executor, services::env::Service env) {
  // An empty signing key would let anyone forge a token.
  if (env.JWTSecretKey().empty()) {
    co_return base::MakeError("JWT_SECRET_KEY is empty: refusing to sign tokens with no key");
  }
  // On the heap, so the addresses lent out below stay good when ownership moves into the provider.
  // Declared before the mailer and the pool, so an early return destroys them first.
  auto telemetry = std::make_unique<services::telemetry::Instruments>();
  services::mailer::Options mail;
  mail.sent = &telemetry->MailsSent();
  mail.failed = &telemetry->MailsFailed();
  auto mailer = services::mailer::Init(env, mail);
  if (!mailer) co_return mailer.error();
  // The settings are read from env here, before it is moved away in the last statement.
  services::db::Settings db = services::db::SettingsFrom(env);
  db.pool_wait = &telemetry->PoolWait();
  db.statement_duration = &telemetry->StatementDuration();
  auto pool = co_await services::db::Init(executor, std::move(db));
  if (!pool) co_return pool.error();
  co_return std::make_unique<ServiceProvider>(std::move(telemetry), std::move(env),
                                              std::move(*mailer), std::move(*pool));
}

}  // namespace cubbyhold::service_provider
