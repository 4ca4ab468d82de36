/*
 * Declares the user records and the functions that decode, validate and write them. Validate takes
 * only the add request, whose two fields must be filled; an update may leave out either.
 */
#pragma once

#include <boost/json/fwd.hpp>
#include <optional>
#include <string>

#include "internal/base/result.h"
#include "internal/dto/decode.h"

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
  // Test whether this is set, not whether it is empty: an empty string in the body counts as
  // given.
  std::optional<std::string> Username;
  std::optional<std::string> Password;
};

base::Result<void> Decode(const boost::json::object& object, AddUserRequest& out);
base::Result<void> Decode(const boost::json::object& object, UpdateUserRequest& out);
Validator Validate(const AddUserRequest& r);

std::string ToJsonText(const UserResponse& r);

}  // namespace cubbyhold::dto
