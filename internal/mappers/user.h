#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/dto/auth.h"
#include "internal/dto/user.h"
#include "internal/models/records.h"
#include "internal/models/requests.h"

namespace cubbyhold::mappers {

dto::LoginResponse ToLoginResponse(std::string token);
// Only the name: the password hash never leaves the service.
dto::UserResponse ToUserResponse(const models::User& user);
// Each of the name and the hash is trimmed and set only when something is left of it.
models::UpdateUserRequest ToUpdateUserRequest(int64_t id, std::string_view username,
                                              std::string_view password_hash);

}  // namespace cubbyhold::mappers
