#pragma once

#include <string>
#include <utility>

#include "internal/api/device/cookie.h"
#include "internal/api/device/interfaces.h"
#include "internal/api/device/own_token.h"
#include "internal/api/device/request.h"
#include "internal/api/frame.h"
#include "internal/api/v1/auth/login.h"
#include "internal/dto/auth.h"
#include "internal/mappers/user.h"
#include "internal/services/auth/device_session.h"

namespace cubbyhold::api::device {

// POST /auth/refresh: the session cookie traded for a fresh token, with the claims and
// lifetime of a login's, and the session's expiry moved a lifetime on, its address the client's.
// The secret stays the same, so two tabs refreshing at once both succeed; it never reaches script
// or another path. No cookie, or one of no live session: 403 {}, and the browser is told to drop
// the cookie.
template <AuthService A, SessionRepository S>
http::Handler PostRefreshHandler(A& auth, S& sessions, std::string public_url) {
  return [&auth, &sessions, public_url = std::move(public_url)](
             http::Context& c) -> boost::asio::awaitable<HandlerResult> {
    const bool https = ViaHttps(auth, c);
    if (auto refused = RefuseCrossSite(c, https, public_url)) co_return refused;
    auto secret = SessionSecret(c);
    if (!secret) {
      c.SetHeader("Set-Cookie", services::auth::ClearedSessionCookie(https));
      co_return Status(403);
    }
    auto found = co_await sessions.Find(services::auth::Sha256Hex(*secret));
    if (!found) {
      if (!found.error().IsNoRows()) co_return ServerError(found.error());
      c.SetHeader("Set-Cookie", services::auth::ClearedSessionCookie(https));
      co_return Status(403);
    }
    // As at a login: a token of the second its user got the name could be taken for one of
    // the name's previous holder.
    co_await auth.AwaitSecondAfter(found->Holder.NameSetAt);
    // The session may have ended since it was found: then it is not slid, and 403.
    const int64_t id = found->SessionID;
    const std::vector<std::string_view> forwarded = v1::auth::ForwardedFor(c);
    const std::string ip = auth.LoginClient(c.peer, forwarded).to_string();
    auto token = co_await OwnToken(
        auth, found->Holder, [&](std::string hash) -> boost::asio::awaitable<base::Result<bool>> {
          co_return co_await sessions.Slide(id, std::move(hash), ip);
        });
    if (!token) {
      if (token.error().code == 403) {
        c.SetHeader("Set-Cookie", services::auth::ClearedSessionCookie(https));
      }
      co_return token.error();
    }
    c.SetHeader("Set-Cookie", services::auth::SessionCookie(*secret, https));
    c.SetHeader("Cache-Control", "no-store");
    c.Json(dto::ToJsonText(mappers::ToLoginResponse(std::move(*token))));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::device
