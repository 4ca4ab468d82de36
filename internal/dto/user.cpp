/*
 * Decodes requests to add or update a user, validates the add request, and writes an answer that
 * holds the username but no password.
 */
#include "internal/dto/user.h"

#include <boost/json.hpp>

#include "internal/base/json_text.h"

namespace cubbyhold::dto {

base::Result<void> Decode(const boost::json::object& object, AddUserRequest& out) {
  ObjectReader reader(object, "AddUserRequest");
  if (auto r = reader.Text("username", out.Username); !r) return r;
  return reader.Text("password", out.Password);
}

base::Result<void> Decode(const boost::json::object& object, UpdateUserRequest& out) {
  ObjectReader reader(object, "UpdateUserRequest");
  // The optional field selects the other Text overload: an absent or null member leaves it unset,
  // while "" sets it to an empty string, so the two stay distinct.
  if (auto r = reader.Text("username", out.Username); !r) return r;
  return reader.Text("password", out.Password);
}

Validator Validate(const AddUserRequest& r) {
  Validator v;
  // Both rules run, so a body of {} reports the username and then the password.
  v.Required("AddUserRequest.Username", !r.Username.empty());
  v.Required("AddUserRequest.Password", !r.Password.empty());
  return v;
}

std::string ToJsonText(const UserResponse& r) {
  base::JsonText j;
  j.BeginObject().Key("username").String(r.Username).EndObject();
  return std::move(j).Take();
}

}  // namespace cubbyhold::dto
