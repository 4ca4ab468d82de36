/*
 * Reads JSON request bodies for the handlers and writes two fixed-shape answers, which set their
 * status on the context directly.
 */
#include "internal/api/frame.h"

#include <boost/json.hpp>

#include "internal/factory/factory.h"

namespace cubbyhold::api {

base::Result<boost::json::object, HttpError> JsonBody(const Context& c) {
  auto type = c.Get("Content-Type");
  // A prefix test, so a charset parameter after the type passes.
  if (!type || !type->starts_with("application/json")) {
    return HttpError{400, "Unprocessable Entity"};
  }
  boost::system::error_code ec;
  // Bad JSON, an empty body included, is reported through ec instead of an exception.
  boost::json::value v = boost::json::parse(c.Body(), ec);
  if (ec) return HttpError{400, "json: " + ec.message()};
  if (!v.is_object()) return HttpError{400, "json: cannot unmarshal a non-object into a request"};
  return std::move(v.as_object());
}

void WriteValidationFailure(Context& c, const dto::Validator& v) {
  c.status = 400;
  c.Json(dto::ToJsonText(factory::CreateValidateErrorResponse(v.failures())));
}

void WriteEmpty(Context& c) {
  c.status = 200;
  c.Json(dto::ToJsonText(factory::CreateEmptyResponse()));
}

}  // namespace cubbyhold::api
