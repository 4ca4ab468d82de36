/*
 * Binds the quantity endpoints of things to their handlers, all on one repository. The two that
 * write also get the auth service; the three reads get the repository alone.
 */
#include "internal/api/v1/quantity/adjust_quantity.h"
#include "internal/api/v1/quantity/get_low.h"
#include "internal/api/v1/quantity/get_quantity.h"
#include "internal/api/v1/quantity/list_quantities.h"
#include "internal/api/v1/quantity/put_quantity.h"
#include "internal/repositories/history.h"
#include "internal/repositories/quantity.h"
#include "internal/server/routes.h"
#include "internal/services/auth/auth.h"

namespace cubbyhold::server {

void RegisterQuantityRoutes(Router& api, Registry& p) {
  namespace quantity = api::v1::quantity;
  auto& quantities = p.QuantityRepository();
  // Neither "low" nor "quantities" is an integer, so these paths can't be taken for
  // /things/:thingId<int>, whatever order the routes are registered in.
  api.Get("/api/v1/things/low", quantity::GetLowHandler(quantities));
  api.Get("/api/v1/things/quantities", quantity::ListQuantitiesHandler(quantities));
  api.Get("/api/v1/things/:thingId<int>/quantity", quantity::GetQuantityHandler(quantities));
  api.Put("/api/v1/things/:thingId<int>/quantity",
          quantity::PutQuantityHandler(quantities, p.AuthService()));
  api.Post("/api/v1/things/:thingId<int>/quantity/adjust",
           quantity::AdjustQuantityHandler(quantities, p.AuthService()));
}

}  // namespace cubbyhold::server
