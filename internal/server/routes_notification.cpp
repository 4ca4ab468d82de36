/*
 * Registers the routes that read, add, update and delete the notifications of things, and the list
 * of expired ones. They share one repository; deletion alone also needs the trash, the history and
 * the authentication service.
 */
#include "internal/api/v1/notification/add_thing_notification.h"
#include "internal/api/v1/notification/delete_thing_notification.h"
#include "internal/api/v1/notification/get_expired_thing_notifications.h"
#include "internal/api/v1/notification/get_thing_notification.h"
#include "internal/api/v1/notification/update_thing_notification.h"
#include "internal/repositories/history.h"
#include "internal/repositories/thing_notification.h"
#include "internal/repositories/trash.h"
#include "internal/server/routes.h"
#include "internal/services/auth/auth.h"

namespace cubbyhold::server {

void RegisterNotificationRoutes(Router& api, Registry& p) {
  namespace notification = api::v1::notification;
  auto& notifications = p.ThingNotificationRepository();
  // The integer constraint keeps ".../expired" away from the parameter route registered first.
  api.Get("/api/v1/things/notifications/:thingId<int>",
          notification::GetThingNotificationHandler(notifications));
  // For this path the parameter route fails at the "e" of "expired" and the scan moves on to here.
  // A PUT to it finds no handler, but this route marks the path as matched.
  api.Get("/api/v1/things/notifications/expired",
          notification::GetExpiredThingNotificationsHandler(notifications));
  // Adding carries no thing id in the path, whereas updating and deleting do.
  api.Post("/api/v1/things/notifications",
           notification::AddThingNotificationHandler(notifications));
  api.Put("/api/v1/things/notifications/:thingId<int>",
          notification::UpdateThingNotificationHandler(notifications));
  api.Delete("/api/v1/things/notifications/:thingId<int>",
             notification::DeleteThingNotificationHandler(notifications, p.TrashRepository(),
                                                          p.HistoryRepository(), p.AuthService()));
}

}  // namespace cubbyhold::server
