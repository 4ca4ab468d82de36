/*
 * Decodes a login body, checks that both fields are filled, and writes the token answer. Decode
 * must run before Validate: an absent or null field decodes without error, stays empty, and is
 * reported only by Validate.
 */
#include "internal/dto/auth.h"

#include <boost/json.hpp>

#include "internal/base/json_text.h"

namespace cubbyhold::dto {

base::Result<void> Decode(const boost::json::object& object, LoginRequest& out) {
  ObjectReader reader(object, "LoginRequest");
  // The first failure ends decoding, so a bad username hides a bad password.
  if (auto r = reader.Text("username", out.Username); !r) return r;
  return reader.Text("password", out.Password);
}

Validator Validate(const LoginRequest& r) {
  Validator v;
  v.Required("LoginRequest.Username", !r.Username.empty());
  v.Required("LoginRequest.Password", !r.Password.empty());
  return v;
}

std::string ToJsonText(const LoginResponse& r) {
  base::JsonText j;
  j.BeginObject().Key("token").String(r.Token).EndObject();
  return std::move(j).Take();
}

}  // namespace cubbyhold::dto
