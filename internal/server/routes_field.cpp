/*
 * Registers the routes for field definitions and for the values that things and places hold in
 * them. Things and places share the same value handlers, told apart by the owner kind and
 * parameter name passed at registration.
 */
#include "internal/api/v1/field/add_field.h"
#include "internal/api/v1/field/delete_field.h"
#include "internal/api/v1/field/filter_things.h"
#include "internal/api/v1/field/get_field.h"
#include "internal/api/v1/field/get_presets.h"
#include "internal/api/v1/field/get_values.h"
#include "internal/api/v1/field/list_fields.h"
#include "internal/api/v1/field/put_values.h"
#include "internal/api/v1/field/update_field.h"
#include "internal/repositories/field.h"
#include "internal/repositories/reminder.h"
#include "internal/server/routes.h"

namespace cubbyhold::server {

void RegisterFieldRoutes(Router& api, Registry& p) {
  namespace field = api::v1::field;
  using models::FieldOwner;
  auto& fields = p.FieldRepository();
  auto& reminders = p.ReminderRepository();
  api.Get("/api/v1/fields", field::ListFieldsHandler(fields));
  // Needs no repository. The integer constraint on the field id would keep "presets" away from
  // that route even if the order changed.
  api.Get("/api/v1/fields/presets", field::GetPresetsHandler());
  api.Post("/api/v1/fields", field::AddFieldHandler(fields));
  api.Get("/api/v1/fields/:fieldId<int>", field::GetFieldHandler(fields));
  api.Put("/api/v1/fields/:fieldId<int>", field::UpdateFieldHandler(fields));
  api.Delete("/api/v1/fields/:fieldId<int>", field::DeleteFieldHandler(fields));
  api.Get("/api/v1/fields/:fieldId<int>/things", field::FilterThingsHandler(fields));
  // The router stores the id under the name in the pattern, so the string given to the handler
  // repeats it; change both together. The same holds for the three routes below.
  api.Get("/api/v1/things/:thingId<int>/fields",
          field::GetValuesHandler(fields, FieldOwner::kThing, "thingId"));
  // Writing values takes the reminder repository as well; reading them does not.
  api.Put("/api/v1/things/:thingId<int>/fields",
          field::PutValuesHandler(fields, reminders, FieldOwner::kThing, "thingId"));
  api.Get("/api/v1/places/:placeId<int>/fields",
          field::GetValuesHandler(fields, FieldOwner::kPlace, "placeId"));
  api.Put("/api/v1/places/:placeId<int>/fields",
          field::PutValuesHandler(fields, reminders, FieldOwner::kPlace, "placeId"));
}

}  // namespace cubbyhold::server
