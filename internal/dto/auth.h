/*
 * Declares the login request and its answer with the free functions around them: Decode fills a
 * request, Validate then checks it, and ToJsonText writes the answer.
 */
#pragma once

#include <boost/json/fwd.hpp>
#include <string>

#include "internal/base/result.h"
#include "internal/dto/decode.h"

namespace cubbyhold::dto {

struct LoginRequest {
  std::string Username;
  std::string Password;
};

base::Result<void> Decode(const boost::json::object& object, LoginRequest& out);
Validator Validate(const LoginRequest& r);

struct LoginResponse {
  std::string Token;
};

std::string ToJsonText(const LoginResponse& r);

}  // namespace cubbyhold::dto
