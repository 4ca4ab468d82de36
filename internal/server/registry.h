/*
 * Declares the interface through which route registration and the metrics page reach the shared
 * services and repositories. The types are only forward-declared, which is enough because the
 * accessors return references. A source file that calls into one of them must include that type's
 * own header, as the metrics page does for the environment service and telemetry. Callers receive
 * references, so they free nothing and need no null check.
 */
#pragma once

// What the server assembly needs of the registry of shared instances.

#include <string>

namespace cubbyhold::services::env {
// Several namespaces declare a class called Service, so the namespace is the only thing that tells
// them apart; keep the qualification wherever one is named.
class Service;
}
namespace cubbyhold::services::auth {
class Service;
}
namespace cubbyhold::services::mailer {
class Service;
}
namespace cubbyhold::services::db {
class Pool;
}
namespace cubbyhold::services::backup {
class Service;
}
namespace cubbyhold::services::photographs {
class Service;
}
namespace cubbyhold::services::documents {
class Service;
}
namespace cubbyhold::services::workers {
// Declared with struct while its neighbours use class. C++ accepts either keyword for the same
// type, but some compilers warn when the declaration and the definition differ.
struct Lanes;
}
namespace cubbyhold::services::telemetry {
class Instruments;
}
namespace cubbyhold::services::reminders {
class Sender;
}
namespace cubbyhold::repositories {
class PlaceRepository;
class ThingRepository;
class TagRepository;
class PlaceThingRepository;
class PlaceImageRepository;
class ThingImageRepository;
class ThingTagRepository;
class ThingNotificationRepository;
class UserRepository;
class FileRepository;
class FindRepository;
class ThingExportRepository;
class CascadeRepository;
class ReminderRepository;
class TrashRepository;
class ReminderDeliveryRepository;
class ReminderLinkRepository;
class QuantityRepository;
class FieldRepository;
class BrowseRepository;
class MoveRepository;
class ChangeCountRepository;
class ReminderWebhookSecretRepository;
class ReminderCalendarRepository;
class HistoryRepository;
class DocumentRepository;
class DocumentFiles;
class DeviceSessionRepository;
}  // namespace cubbyhold::repositories

namespace cubbyhold::server {

// The accessors are pure virtual, so a new one added here must be implemented in every concrete
// registry before that registry can be instantiated again.
class Registry {
 public:
  // Virtual so that deleting a concrete registry through a Registry pointer runs its own
  // destructor.
  virtual ~Registry() = default;
  virtual services::env::Service& EnvService() = 0;
  virtual services::auth::Service& AuthService() = 0;
  virtual services::mailer::Service& MailerService() = 0;
  // Many accessors share their name with the type they return. Inside this class the bare name
  // means the function, so the return type has to be written with its namespace.
  virtual repositories::PlaceRepository& PlaceRepository() = 0;
  virtual repositories::ThingRepository& ThingRepository() = 0;
  virtual repositories::TagRepository& TagRepository() = 0;
  virtual repositories::PlaceThingRepository& PlaceThingRepository() = 0;
  virtual repositories::PlaceImageRepository& PlaceImageRepository() = 0;
  virtual repositories::ThingImageRepository& ThingImageRepository() = 0;
  virtual repositories::ThingTagRepository& ThingTagRepository() = 0;
  virtual repositories::ThingNotificationRepository& ThingNotificationRepository() = 0;
  virtual repositories::UserRepository& UserRepository() = 0;
  virtual repositories::FileRepository& FileRepository() = 0;
  virtual repositories::FindRepository& FindRepository() = 0;
  virtual repositories::ThingExportRepository& ThingExportRepository() = 0;
  virtual repositories::CascadeRepository& CascadeRepository() = 0;
  virtual services::backup::Service& BackupService() = 0;
  virtual repositories::ReminderRepository& ReminderRepository() = 0;
  virtual services::photographs::Service& PhotographService() = 0;
  // MetricsHandler stores this reference in the handler it returns, so the Lanes object must live
  // as long as that handler.
  virtual services::workers::Lanes& Lanes() = 0;
  virtual services::telemetry::Instruments& Telemetry() = 0;
  // The public web directory: the static files' and the photograph store's.
  virtual const std::string& PublicRoot() = 0;
  virtual repositories::TrashRepository& TrashRepository() = 0;
  virtual repositories::ReminderDeliveryRepository& ReminderDeliveryRepository() = 0;
  virtual repositories::ReminderLinkRepository& ReminderLinkRepository() = 0;
  virtual repositories::QuantityRepository& QuantityRepository() = 0;
  virtual repositories::FieldRepository& FieldRepository() = 0;
  virtual repositories::BrowseRepository& BrowseRepository() = 0;
  virtual repositories::MoveRepository& MoveRepository() = 0;
  virtual repositories::ChangeCountRepository& ChangeCountRepository() = 0;
  virtual repositories::ReminderWebhookSecretRepository& ReminderWebhookSecretRepository() = 0;
  virtual repositories::ReminderCalendarRepository& ReminderCalendarRepository() = 0;
  // Returned as const, so callers can use only the const members of the sender.
  virtual const services::reminders::Sender& ReminderSender() = 0;
  virtual repositories::HistoryRepository& HistoryRepository() = 0;
  virtual repositories::DocumentRepository& DocumentRepository() = 0;
  virtual repositories::DocumentFiles& DocumentFiles() = 0;
  virtual services::documents::Service& DocumentService() = 0;
  virtual repositories::DeviceSessionRepository& DeviceSessionRepository() = 0;
};

}  // namespace cubbyhold::server
