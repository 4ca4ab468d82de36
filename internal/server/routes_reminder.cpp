#include "internal/api/v1/reminder/delete_reminder.h"
#include "internal/api/v1/reminder/done_reminder.h"
#include "internal/api/v1/reminder/get_reminder.h"
#include "internal/api/v1/reminder/get_upcoming.h"
#include "internal/api/v1/reminder/put_reminder.h"
#include "internal/api/v1/reminder/snooze_reminder.h"
#include "internal/repositories/reminder.h"
#include "internal/server/routes.h"

namespace cubbyhold::server {

void RegisterReminderRoutes(Router& api, Registry& p) {
  namespace reminder = api::v1::reminder;
  auto& reminders = p.ReminderRepository();
  api.Get("/api/v1/things/:thingId<int>/reminder", reminder::GetReminderHandler(reminders));
  api.Put("/api/v1/things/:thingId<int>/reminder", reminder::PutReminderHandler(reminders));
  api.Delete("/api/v1/things/:thingId<int>/reminder", reminder::DeleteReminderHandler(reminders));
  api.Post("/api/v1/things/:thingId<int>/reminder/done", reminder::DoneReminderHandler(reminders));
  api.Post("/api/v1/things/:thingId<int>/reminder/snooze",
           reminder::SnoozeReminderHandler(reminders));
  api.Get("/api/v1/reminders/upcoming", reminder::GetUpcomingHandler(reminders));
}

}  // namespace cubbyhold::server
