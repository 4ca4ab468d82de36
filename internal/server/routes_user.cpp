/*
 * Binds the two user endpoints, adding and updating, to their handlers.
 */
#include "internal/api/v1/user/add_user.h"
#include "internal/api/v1/user/update_user.h"
#include "internal/repositories/device_session.h"
#include "internal/repositories/user.h"
#include "internal/server/routes.h"
#include "internal/services/auth/auth.h"

namespace cubbyhold::server {

void RegisterUserRoutes(Router& api, Registry& p) {
  namespace user = api::v1::user;
  api.Post("/api/v1/users", user::AddUserHandler(p.UserRepository(), p.AuthService()));
  // The path names no user, so the handler must learn from the request whom to change. It alone
  // gets the device sessions.
  api.Put("/api/v1/users", user::UpdateUserHandler(p.UserRepository(), p.AuthService(),
                                                   p.DeviceSessionRepository()));
}

}  // namespace cubbyhold::server
