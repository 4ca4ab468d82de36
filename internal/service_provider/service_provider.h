/*
 * The registry owns its components as members and lends references to them through the accessors
 * it overrides from server::Registry. The members are declared in order of dependence: they are
 * built from top to bottom, each from those above it, and destroyed from bottom to top. A
 * reference taken from an accessor is therefore good only while the provider lives. The scheduler
 * and the pool have accessors of their own, not marked override, for code that holds the concrete
 * type.
 */
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>

#include "internal/base/result.h"
#include "internal/repositories/browse.h"
#include "internal/repositories/cascade.h"
#include "internal/repositories/change_count.h"
#include "internal/repositories/device_session.h"
#include "internal/repositories/document.h"
#include "internal/repositories/document_file.h"
#include "internal/repositories/field.h"
#include "internal/repositories/file.h"
#include "internal/repositories/find.h"
#include "internal/repositories/history.h"
#include "internal/repositories/move.h"
#include "internal/repositories/place.h"
#include "internal/repositories/place_image.h"
#include "internal/repositories/place_thing.h"
#include "internal/repositories/quantity.h"
#include "internal/repositories/reminder.h"
#include "internal/repositories/reminder_calendar.h"
#include "internal/repositories/reminder_delivery.h"
#include "internal/repositories/reminder_link.h"
#include "internal/repositories/reminder_webhook_secret.h"
#include "internal/repositories/tag.h"
#include "internal/repositories/thing.h"
#include "internal/repositories/thing_export.h"
#include "internal/repositories/thing_image.h"
#include "internal/repositories/thing_notification.h"
#include "internal/repositories/thing_tag.h"
#include "internal/repositories/trash.h"
#include "internal/repositories/user.h"
#include "internal/server/registry.h"
#include "internal/service_provider/reminder_scheduler.h"
#include "internal/services/auth/auth.h"
#include "internal/services/backup/backup.h"
#include "internal/services/db/db.h"
#include "internal/services/documents/documents.h"
#include "internal/services/env/env.h"
#include "internal/services/mailer/mailer.h"
#include "internal/services/photographs/photographs.h"
#include "internal/services/reminders/sender.h"
#include "internal/services/telemetry/telemetry.h"
#include "internal/services/workers/workers.h"

namespace cubbyhold::service_provider {

// The one instance of every long-lived component, made at start-up and never changed.
class ServiceProvider final : public server::Registry {
 public:
  // Neither pointer may be null: the constructor dereferences the instruments, and Pool()
  // dereferences the pool. The instruments must be the ones the mailer and the pool were set up to
  // report to, since the provider keeps them alive for both.
  ServiceProvider(std::unique_ptr<services::telemetry::Instruments> telemetry,
                  services::env::Service env, services::mailer::Service mailer,
                  std::shared_ptr<services::db::Pool> pool);

  services::env::Service& EnvService() override { return env; }
  services::auth::Service& AuthService() override { return auth; }
  services::mailer::Service& MailerService() override { return mailer; }
  // From here on many accessors bear the name of the type they return. Inside the class that name
  // means the method, so the types have to be written with their namespace.
  repositories::PlaceRepository& PlaceRepository() override { return placeRepository; }
  repositories::ThingRepository& ThingRepository() override { return thingRepository; }
  repositories::TagRepository& TagRepository() override { return tagRepository; }
  repositories::PlaceThingRepository& PlaceThingRepository() override {
    return placeThingRepository;
  }
  repositories::PlaceImageRepository& PlaceImageRepository() override {
    return placeImageRepository;
  }
  repositories::ThingImageRepository& ThingImageRepository() override {
    return thingImageRepository;
  }
  repositories::ThingTagRepository& ThingTagRepository() override { return thingTagRepository; }
  repositories::ThingNotificationRepository& ThingNotificationRepository() override {
    return thingNotificationRepository;
  }
  repositories::UserRepository& UserRepository() override { return userRepository; }
  repositories::FileRepository& FileRepository() override { return fileRepository; }
  repositories::FindRepository& FindRepository() override { return findRepository; }
  repositories::ThingExportRepository& ThingExportRepository() override {
    return thingExportRepository;
  }
  repositories::CascadeRepository& CascadeRepository() override { return cascadeRepository; }
  services::backup::Service& BackupService() override { return backupService; }
  repositories::ReminderRepository& ReminderRepository() override { return reminderRepository; }
  services::photographs::Service& PhotographService() override { return photographService; }
  // The same lanes that the constructor hands to authentication (passwords) and to the file,
  // backup, photograph and document components (photographs), so work sent through here competes
  // with theirs.
  services::workers::Lanes& Lanes() override { return lanes; }
  services::telemetry::Instruments& Telemetry() override { return *telemetry_; }
  // Read-only, because the file repository, the backup service and the document files received the
  // root when they were built; a later change here could leave them disagreeing.
  const std::string& PublicRoot() override { return publicRoot; }
  repositories::TrashRepository& TrashRepository() override { return trashRepository; }
  repositories::ReminderDeliveryRepository& ReminderDeliveryRepository() override {
    return reminderDeliveryRepository;
  }
  repositories::ReminderLinkRepository& ReminderLinkRepository() override {
    return reminderLinkRepository;
  }
  repositories::QuantityRepository& QuantityRepository() override { return quantityRepository; }
  repositories::FieldRepository& FieldRepository() override { return fieldRepository; }
  repositories::BrowseRepository& BrowseRepository() override { return browseRepository; }
  repositories::MoveRepository& MoveRepository() override { return moveRepository; }
  repositories::ChangeCountRepository& ChangeCountRepository() override {
    return changeCountRepository;
  }
  repositories::ReminderWebhookSecretRepository& ReminderWebhookSecretRepository() override {
    return reminderWebhookSecretRepository;
  }
  repositories::ReminderCalendarRepository& ReminderCalendarRepository() override {
    return reminderCalendarRepository;
  }
  // The scheduler was given this same sender at construction, so a message sent through here uses
  // the mailer, webhook options, public URL and key that the scheduled digests use.
  const services::reminders::Sender& ReminderSender() override { return reminderSender; }
  repositories::HistoryRepository& HistoryRepository() override { return historyRepository; }
  repositories::DocumentRepository& DocumentRepository() override { return documentRepository; }
  repositories::DocumentFiles& DocumentFiles() override { return documentFiles; }
  services::documents::Service& DocumentService() override { return documentService; }
  repositories::DeviceSessionRepository& DeviceSessionRepository() override {
    return deviceSessionRepository;
  }
  // Started by the entry point once the server listens, stopped before the registry goes.
  service_provider::ReminderScheduler& ReminderScheduler() { return reminderScheduler; }

  // Lends a plain reference, which does not prolong the pool's life as a shared_ptr would.
  services::db::Pool& Pool() { return *pool_; }

 private:
  // First, so that they go last: everything below hands work to them or feeds them.
  std::unique_ptr<services::telemetry::Instruments> telemetry_;
  // Built by default, since the constructor does not list it. The authentication service keeps a
  // plain pointer to lanes.passwords, so this must stay declared above auth.
  services::workers::Lanes lanes;
  // Gets its value here rather than in the constructor. It must stay above fileRepository,
  // backupService and documentFiles, whose initializers read it; below them they would be handed a
  // string not yet constructed.
  std::string publicRoot = repositories::kPublicRoot;
  // Below the instruments because Init gives the pool's settings pointers into them for the wait
  // and statement timings. The initializers below pass this member on, so it must be set before
  // the first repository.
  std::shared_ptr<services::db::Pool> pool_;
  // Read while auth, cascadeRepository, trashRepository, reminderSender and reminderScheduler are
  // being initialized, so it has to come before all of them.
  services::env::Service env;
  // Holds its own copies of the key, the token lifetime and the trusted proxies, taken from env
  // once; changing env afterwards would not reach it.
  services::auth::Service auth;
  // Must precede reminderSender, which is made from a copy of it.
  services::mailer::Service mailer;
  repositories::PlaceRepository placeRepository;
  repositories::ThingRepository thingRepository;
  repositories::TagRepository tagRepository;
  repositories::PlaceThingRepository placeThingRepository;
  repositories::PlaceImageRepository placeImageRepository;
  repositories::ThingImageRepository thingImageRepository;
  repositories::ThingTagRepository thingTagRepository;
  repositories::UserRepository userRepository;
  repositories::ThingNotificationRepository thingNotificationRepository;
  // Must precede documentFiles, which is built over it.
  repositories::FileRepository fileRepository;
  repositories::FindRepository findRepository;
  repositories::ThingExportRepository thingExportRepository;
  // Given the same TrashDays value as trashRepository below, so both work with one retention
  // period. Change the source of one and the other has to follow.
  repositories::CascadeRepository cascadeRepository;
  services::backup::Service backupService;
  repositories::ReminderRepository reminderRepository;
  // Takes its timing instrument from telemetry_ and runs on the photographs lane, so it depends on
  // both of the members at the top.
  services::photographs::Service photographService;
  repositories::TrashRepository trashRepository;
  repositories::ReminderDeliveryRepository reminderDeliveryRepository;
  repositories::ReminderLinkRepository reminderLinkRepository;
  repositories::QuantityRepository quantityRepository;
  repositories::FieldRepository fieldRepository;
  repositories::BrowseRepository browseRepository;
  repositories::MoveRepository moveRepository;
  repositories::ChangeCountRepository changeCountRepository;
  repositories::ReminderWebhookSecretRepository reminderWebhookSecretRepository;
  repositories::ReminderCalendarRepository reminderCalendarRepository;
  repositories::HistoryRepository historyRepository;
  repositories::DocumentRepository documentRepository;
  repositories::DocumentFiles documentFiles;
  // Shares the photographs lane rather than having one of its own, so heavy document work and
  // photograph work can delay each other.
  services::documents::Service documentService;
  // Receives the session lifetime as a bare count, without its unit: changing the duration type of
  // kSessionLifetime would change the meaning of the number passed.
  repositories::DeviceSessionRepository deviceSessionRepository;
  // Must precede reminderScheduler, whose constructor takes a copy of it.
  services::reminders::Sender reminderSender;
  // Last, so that it is destroyed first, while the pool, the sender and the instruments it was
  // given still exist. A new member that the scheduler needs belongs above this line.
  service_provider::ReminderScheduler reminderScheduler;
};

// Builds the registry in start-up order: configuration, the instruments, mail, database pool
// (opened and pinged), then the worker lanes, authentication and the repositories and services over
// them. The first failure is returned.
boost::asio::awaitable<base::Result<std::unique_ptr<ServiceProvider>>> Init(
    boost::asio::any_io_executor executor, services::env::Service env);

}  // namespace cubbyhold::service_provider
