/*
 * Binds three groups of reminder routes to their handlers: those of a single thing, those under
 * /api/v1/reminders, and the mail-link and calendar pages outside /api. The repositories and
 * services come from the registry and are shared between the groups, so a reminder changed through
 * one route is the one that the others read. The pages outside /api are given neither the auth
 * service nor the user repository.
 */
#include "internal/api/calendar/get_feed.h"
#include "internal/api/remind/get_link.h"
#include "internal/api/remind/post_link.h"
#include "internal/api/v1/reminder/delete_calendar.h"
#include "internal/api/v1/reminder/delete_reminder.h"
#include "internal/api/v1/reminder/done_reminder.h"
#include "internal/api/v1/reminder/get_deliveries.h"
#include "internal/api/v1/reminder/get_reminder.h"
#include "internal/api/v1/reminder/get_settings.h"
#include "internal/api/v1/reminder/get_upcoming.h"
#include "internal/api/v1/reminder/post_calendar.h"
#include "internal/api/v1/reminder/post_test.h"
#include "internal/api/v1/reminder/post_webhook_secret.h"
#include "internal/api/v1/reminder/put_reminder.h"
#include "internal/api/v1/reminder/put_settings.h"
#include "internal/api/v1/reminder/snooze_reminder.h"
#include "internal/repositories/history.h"
#include "internal/repositories/reminder.h"
#include "internal/repositories/reminder_calendar.h"
#include "internal/repositories/reminder_delivery.h"
#include "internal/repositories/reminder_link.h"
#include "internal/repositories/reminder_webhook_secret.h"
#include "internal/repositories/trash.h"
#include "internal/repositories/user.h"
#include "internal/server/routes.h"
#include "internal/services/auth/auth.h"
#include "internal/services/env/env.h"
#include "internal/services/reminders/links.h"
#include "internal/services/reminders/sender.h"

namespace cubbyhold::server {

void RegisterReminderRoutes(Router& api, Registry& p) {
  namespace reminder = api::v1::reminder;
  auto& reminders = p.ReminderRepository();
  auto& history = p.HistoryRepository();
  auto& auth = p.AuthService();
  api.Get("/api/v1/things/:thingId<int>/reminder", reminder::GetReminderHandler(reminders));
  api.Put("/api/v1/things/:thingId<int>/reminder", reminder::PutReminderHandler(reminders, auth));
  // Deleting needs more than the other changes to a reminder: the history and trash repositories
  // go in too, while put, done and snooze work with the reminder repository and auth alone.
  api.Delete("/api/v1/things/:thingId<int>/reminder",
             reminder::DeleteReminderHandler(reminders, history, p.TrashRepository(), auth));
  api.Post("/api/v1/things/:thingId<int>/reminder/done",
           reminder::DoneReminderHandler(reminders, auth));
  api.Post("/api/v1/things/:thingId<int>/reminder/snooze",
           reminder::SnoozeReminderHandler(reminders, auth));
  // Takes just the reminder repository, whereas the other routes under /api/v1/reminders also take
  // auth and the users.
  api.Get("/api/v1/reminders/upcoming", reminder::GetUpcomingHandler(reminders));
  auto& users = p.UserRepository();
  auto& deliveries = p.ReminderDeliveryRepository();
  api.Get("/api/v1/reminders/settings", reminder::GetSettingsHandler(auth, users, deliveries));
  const auto& sender = p.ReminderSender();
  // Saving settings gets only the webhook part of the sender; the webhook-secret and test routes
  // below get the whole sender.
  api.Put("/api/v1/reminders/settings",
          reminder::PutSettingsHandler(auth, users, deliveries, sender.Webhooks()));
  api.Get("/api/v1/reminders/deliveries", reminder::GetDeliveriesHandler(auth, users, deliveries));
  auto& secrets = p.ReminderWebhookSecretRepository();
  api.Post("/api/v1/reminders/webhook-secret",
           reminder::PostWebhookSecretHandler(auth, users, secrets, sender));
  api.Post("/api/v1/reminders/test",
           reminder::PostTestHandler(auth, users, deliveries, secrets, sender));
  // Shared by the two calendar endpoints and the feed page at the end, so what those endpoints
  // store or remove is what the page looks up.
  auto& feeds = p.ReminderCalendarRepository();
  // Read once and given to both the calendar endpoint and the feed page, so the two can't work
  // from different base addresses.
  const std::string public_url = p.EnvService().PublicURL();
  api.Post("/api/v1/reminders/calendar",
           reminder::PostCalendarHandler(auth, users, feeds, public_url));
  api.Delete("/api/v1/reminders/calendar", reminder::DeleteCalendarHandler(auth, users, feeds));

  // The pages of mail links, outside /api: a link is its own credential.
  const services::reminders::ActionLinks signer(p.EnvService().JWTSecretKey());
  auto& links = p.ReminderLinkRepository();
  // GET and POST share the path, the signer and the link repository, but only the POST is given
  // the reminders: opening a link goes through a handler that has no reminder repository to change
  // anything with.
  api.Get("/remind/:token", api::remind::GetLinkHandler(signer, links));
  api.Post("/remind/:token", api::remind::PostLinkHandler(signer, links, reminders));
  // The calendar feed, outside /api too: its address is its own credential.
  api.Get("/calendar/:file", api::calendar::GetFeedHandler(feeds, reminders, public_url));
}

}  // namespace cubbyhold::server
