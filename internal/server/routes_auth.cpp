#include "internal/api/v1/auth/check_auth.h"
#include "internal/api/v1/auth/login.h"
#include "internal/repositories/user.h"
#include "internal/server/routes.h"
#include "internal/services/auth/auth.h"

namespace cubbyhold::server {

void RegisterAuthRoutes(Router& api, Registry& p) {
  namespace auth = api::v1::auth;
  api.Post("/api/v1/auth/login", auth::LoginHandler(p.UserRepository(), p.AuthService()));
  api.Get("/api/v1/auth/check", auth::CheckAuthHandler(p.UserRepository(), p.AuthService()));
}

}  // namespace cubbyhold::server
