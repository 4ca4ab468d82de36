#include "internal/dto/auth.h"

#include <boost/json.hpp>

namespace cubbyhold::dto {

base::Result<void> Decode(const boost::json::object& object, LoginRequest& out) {
  ObjectReader reader(object, "LoginRequest");
  if (auto r = reader.Text("username", out.Username); !r) return r;
  return reader.Text("password", out.Password);
}

Validator Validate(const LoginRequest& r) {
  Validator v;
  v.Required("LoginRequest.Username", !r.Username.empty());
  v.Required("LoginRequest.Password", !r.Password.empty());
  return v;
}

boost::json::value ToJson(const LoginResponse& r) { return {{"token", r.Token}}; }

}  // namespace cubbyhold::dto
