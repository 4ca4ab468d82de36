/*
 * Registers login, the login check and session management under /api/v1/auth, and the device
 * session routes under /auth. The handlers are built once, at registration, from the user and
 * device session repositories, the authentication service and the public URL.
 */
#include "internal/api/device/post_refresh.h"
#include "internal/api/device/post_session.h"
#include "internal/api/device/post_signout.h"
#include "internal/api/v1/auth/check_auth.h"
#include "internal/api/v1/auth/delete_session.h"
#include "internal/api/v1/auth/delete_sessions.h"
#include "internal/api/v1/auth/list_sessions.h"
#include "internal/api/v1/auth/login.h"
#include "internal/repositories/device_session.h"
#include "internal/repositories/user.h"
#include "internal/server/routes.h"
#include "internal/services/auth/auth.h"
#include "internal/services/env/env.h"

namespace cubbyhold::server {

void RegisterAuthRoutes(Router& api, Registry& p) {
  namespace auth = api::v1::auth;
  api.Post("/api/v1/auth/login", auth::LoginHandler(p.UserRepository(), p.AuthService()));
  api.Get("/api/v1/auth/check", auth::CheckAuthHandler(p.UserRepository(), p.AuthService()));

  auto& users = p.UserRepository();
  auto& sessions = p.DeviceSessionRepository();
  // This path is registered for GET and DELETE. A DELETE request passes over this route, which
  // only marks the path as known, and is answered by the next one.
  api.Get("/api/v1/auth/sessions", auth::ListSessionsHandler(users, p.AuthService(), sessions));
  api.Delete("/api/v1/auth/sessions",
             auth::DeleteSessionsHandler(users, p.AuthService(), sessions));
  // The integer constraint means that ".../sessions/abc" matches no route here, so the handler is
  // not run for it.
  api.Delete("/api/v1/auth/sessions/:sessionId<int>",
             auth::DeleteSessionHandler(users, p.AuthService(), sessions));

  // The device session routes, outside /api: the cookie is their credential, and it is sent
  // to /auth alone.
  namespace device = api::device;
  // Read once, so the three device handlers below are given the same value.
  const std::string& public_url = p.EnvService().PublicURL();
  api.Post("/auth/session",
           device::PostSessionHandler(users, p.AuthService(), sessions, public_url));
  api.Post("/auth/refresh", device::PostRefreshHandler(p.AuthService(), sessions, public_url));
  api.Post("/auth/signout", device::PostSignoutHandler(p.AuthService(), sessions, public_url));
}

}  // namespace cubbyhold::server
