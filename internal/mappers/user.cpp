/*
 * Builds login and user responses, and an update request in which blank input counts as not given.
 */
#include "internal/mappers/user.h"

#include <utility>

#include "internal/base/text.h"

namespace cubbyhold::mappers {

dto::LoginResponse ToLoginResponse(std::string token) {
  return dto::LoginResponse{std::move(token)};
}

dto::UserResponse ToUserResponse(const models::User& user) {
  return dto::UserResponse{user.Username};
}

models::UpdateUserRequest ToUpdateUserRequest(int64_t id, std::string_view username,
                                              std::string_view password_hash) {
  models::UpdateUserRequest out;
  out.ID = id;
  // "  bob " is stored as "bob", while "   " trims to nothing and leaves Username as constructed;
  // the hash follows the same rule.
  if (auto name = base::TrimSpace(username); !name.empty()) out.Username = std::string(name);
  if (auto hash = base::TrimSpace(password_hash); !hash.empty()) out.Password = std::string(hash);
  return out;
}

}  // namespace cubbyhold::mappers
