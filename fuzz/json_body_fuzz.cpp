// Arbitrary bytes as a JSON request body, decoded into every request record and validated.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "internal/api/frame.h"
#include "internal/dto/auth.h"
#include "internal/dto/place.h"
#include "internal/dto/tag.h"
#include "internal/dto/thing.h"
#include "internal/dto/thing_notification.h"
#include "internal/dto/user.h"

namespace {

using cubbyhold::http::Context;

// A body that fails to decode is a normal outcome and skips Validate, as in the login handler. The
// verdict is dropped too, so only a crash inside the calls ends a run.
template <class T>
void DecodeAndValidate(const Context& c) {
  auto body = cubbyhold::api::DecodeBody<T>(c);
  if (body) (void)cubbyhold::dto::Validate(*body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  // The content type must begin with "application/json", or JsonBody would answer 400 before
  // parsing and no input would reach a decoder. The charset suffix passes because only the prefix
  // is compared.
  Context c("POST", "/api/v1/x", {{"Content-Type", "application/json; charset=utf-8"}}, body);
  namespace dto = cubbyhold::dto;
  DecodeAndValidate<dto::LoginRequest>(c);
  DecodeAndValidate<dto::AddUserRequest>(c);
  DecodeAndValidate<dto::AddPlaceRequest>(c);
  DecodeAndValidate<dto::UpdatePlaceRequest>(c);
  DecodeAndValidate<dto::AddThingRequest>(c);
  DecodeAndValidate<dto::UpdateThingRequest>(c);
  DecodeAndValidate<dto::AddTagRequest>(c);
  DecodeAndValidate<dto::UpdateTagRequest>(c);
  DecodeAndValidate<dto::AddThingNotificationRequest>(c);
  DecodeAndValidate<dto::UpdateThingNotificationRequest>(c);
  // Decoded only: going through DecodeAndValidate would also require a dto::Validate overload for
  // this record.
  auto update = cubbyhold::api::DecodeBody<dto::UpdateUserRequest>(c);
  (void)update;
  return 0;
}
