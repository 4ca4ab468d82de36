#pragma once

#include <boost/json/fwd.hpp>
#include <optional>
#include <string>

#include "internal/dto/decode.h"
#include "internal/models/result.h"

namespace cubbyhold::dto {

struct UserResponse {
  std::string Username;
};

struct AddUserRequest {
  std::string Username;
  std::string Password;
};

// Both fields optional: absent or null means not given.
struct UpdateUserRequest {
  std::optional<std::string> Username;
  std::optional<std::string> Password;
};

models::Result<void> Decode(const boost::json::object& object, AddUserRequest& out);
models::Result<void> Decode(const boost::json::object& object, UpdateUserRequest& out);
Validator Validate(const AddUserRequest& r);

boost::json::value ToJson(const UserResponse& r);

}  // namespace cubbyhold::dto
