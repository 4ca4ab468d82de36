#include "internal/service_provider/service_provider.h"

#include "internal/services/auth/device_session.h"
#include "internal/services/telemetry/telemetry.h"

namespace cubbyhold::service_provider {

namespace {

// The sender checks at least every 30 seconds; a test may ask for less.
ReminderScheduler::Options ReminderOptions(const services::env::Service& env) {
  const int64_t seconds = env.ReminderCheckInterval();
  return {std::chrono::seconds(seconds <= 0 || seconds > 30 ? 30 : seconds), env.PublicURL(),
          env.JWTSecretKey()};
}

}  // namespace

ServiceProvider::ServiceProvider(services::env::Service env_service,
                                 services::mailer::Service mailer_service,
                                 std::shared_ptr<services::db::Pool> pool)
    : pool_(std::move(pool)),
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
      photographService(lanes.photographs, services::telemetry::PhotoProcessing()),
      trashRepository(pool_, env.TrashDays()),
      reminderDeliveryRepository(pool_),
      reminderLinkRepository(pool_),
      deviceSessionRepository(pool_, services::auth::kSessionLifetime.count()),
      reminderScheduler(pool_, mailer, ReminderOptions(env)) {}

boost::asio::awaitable<base::Result<std::unique_ptr<ServiceProvider>>> Init(
    boost::asio::any_io_executor executor, services::env::Service env) {
  // An empty signing key would let anyone forge a token.
  if (env.JWTSecretKey().empty()) {
    co_return base::MakeError("JWT_SECRET_KEY is empty: refusing to sign tokens with no key");
  }
  auto mailer = services::mailer::Init(env);
  if (!mailer) co_return mailer.error();
  auto pool = co_await services::db::Init(executor, services::db::SettingsFrom(env));
  if (!pool) co_return pool.error();
  co_return std::make_unique<ServiceProvider>(std::move(env), std::move(*mailer), std::move(*pool));
}

}  // namespace cubbyhold::service_provider
