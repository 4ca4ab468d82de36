#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/api/frame.h"
#include "internal/api/v1/auth/interfaces.h"
#include "internal/base/text.h"
#include "internal/dto/auth.h"
#include "internal/mappers/user.h"
#include "internal/services/auth/auth.h"

namespace cubbyhold::api::v1::auth {

// The answer to an attempt the gate did not admit, given at once: 429 when the client's own
// attempts (for the name, or from its address) are too many, 503 when everyone's are. Either
// may be tried again a second later.
inline HttpError LoginRefused(Context& c, services::auth::LoginRefusal why) {
  using services::auth::LoginRefusal;
  c.SetHeader("Retry-After", "1");
  switch (why) {
    case LoginRefusal::kName:
      return HttpError{429, "too many login attempts for this name at once"};
    case LoginRefusal::kAddress:
      return HttpError{429, "too many login attempts from this address at once"};
    case LoginRefusal::kFull:
      break;
  }
  return HttpError{503, "too many login attempts at once"};
}

// Every X-Forwarded-For value, in the order received.
inline std::vector<std::string_view> ForwardedFor(const Context& c) {
  std::vector<std::string_view> values;
  for (const auto& header : c.Headers()) {
    if (base::IEquals(header.name, "X-Forwarded-For")) values.push_back(header.value);
  }
  return values;
}

// A user who gave the right password, and the token just issued to it.
struct SignedIn {
  models::User user;
  std::string token;
};

// The steps of a login up to its token: the body, the admission, the password, the token. On
// failure, what the handler returns (a validation failure is already written to c).
template <UserRepository U, AuthService A>
boost::asio::awaitable<base::Result<SignedIn, HandlerResult>> SignIn(U& users, A& auth,
                                                                     http::Context& c) {
  using Out = base::Result<SignedIn, HandlerResult>;
  auto body = DecodeBody<dto::LoginRequest>(c);
  if (!body) co_return Out(HandlerResult(body.error()));
  if (auto v = dto::Validate(*body); !v.ok()) {
    WriteValidationFailure(c, v);
    co_return Out(HandlerResult());
  }
  // Before any work: a flood of one name, or from one client, is answered here at once
  // instead of queueing for the password lane ahead of everyone else.
  const std::vector<std::string_view> forwarded = ForwardedFor(c);
  auto admitted = auth.AdmitLogin(body->Username, auth.LoginClient(c.peer, forwarded));
  if (!admitted) co_return Out(HandlerResult(LoginRefused(c, admitted.error())));
  // The user of exactly that name. An unknown name costs the same hashing as a wrong
  // password, so the answer's timing does not tell which names exist.
  auto user = co_await users.Get(body->Username);
  if (!user) {
    if (!user.error().IsNoRows()) co_return Out(HandlerResult(ServerError(user.error())));
    co_await auth.IsCorrectPassword(body->Password, std::string(services::auth::kDummyHash));
    co_return Out(HandlerResult(Status(403)));
  }
  // The password exactly as sent; a wrong one gets the same answer as an unknown name.
  const bool correct = co_await auth.IsCorrectPassword(body->Password, user->Password);
  admitted->Release();
  if (!correct) co_return Out(HandlerResult(Status(403)));
  // A new token for the user. Its issue time is known only to the second, so it is issued
  // in a second after the one in which the user got its name: otherwise it could not be
  // told from a token issued to the name's previous holder.
  co_await auth.AwaitSecondAfter(user->NameSetAt);
  auto token = auth.GenerateToken(*user);
  if (!token) co_return Out(HandlerResult(ServerError(token.error())));
  co_return Out(SignedIn{std::move(*user), std::move(*token)});
}

template <UserRepository U, AuthService A>
http::Handler LoginHandler(U& users, A& auth) {
  return [&users, &auth](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    auto signed_in = co_await SignIn(users, auth, c);
    if (!signed_in) co_return std::move(signed_in.error());
    c.Json(dto::ToJsonText(mappers::ToLoginResponse(std::move(signed_in->token))));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::auth
