#pragma once

// The steps every handler shares: JSON bodies, validation, the
// mapping of failures to statuses, and the removal of deleted photographs' files.

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "internal/base/result.h"
#include "internal/dto/decode.h"
#include "internal/dto/envelopes.h"
#include "internal/http/context.h"

namespace cubbyhold::api {

using http::Context;
using http::HandlerResult;
using http::HttpError;

// An HTTP error with an empty message, rendered as {}.
inline HttpError Status(int code) { return HttpError{code, {}}; }
// An HTTP error carrying the failure's text.
inline HttpError Failure(int code, const base::Error& e) { return HttpError{code, e.message}; }
inline HttpError ServerError(const base::Error& e) { return Failure(500, e); }

// The name the request's token was issued for. A verified token of ours always carries it as
// text, so anything else is a broken invariant, answered 500.
template <class A>
base::Result<std::string, HttpError> TokenName(const A& auth, const Context& c) {
  auto claims = auth.GetClaims(c);
  if (!claims) return ServerError(claims.error());
  const boost::json::value* name = (*claims)->if_contains("name");
  if (name == nullptr || !name->is_string()) {
    return HttpError{500, "auth: the token's claims carry no name"};
  }
  return std::string(name->as_string());
}

// Parses the body as a JSON object; the content type must begin "application/json".
base::Result<boost::json::object, HttpError> JsonBody(const Context& c);

// Decodes the body into a request record through its Decode(ObjectReader-based) overload.
template <class T>
base::Result<T, HttpError> DecodeBody(const Context& c) {
  auto object = JsonBody(c);
  if (!object) return object.error();
  T out{};
  if (auto r = Decode(*object, out); !r) return HttpError{400, r.error().message};
  return out;
}

// Writes the validation failures as the 400 array answer. The handler then returns success:
// this answer does not pass through the error handler.
void WriteValidationFailure(Context& c, const dto::Validator& v);

// Writes the empty object {} with status 200.
void WriteEmpty(Context& c);

// Removes the photograph files of committed deletions, in order, through the file store's
// Delete. The first failure is 500 with its text, and the files after it stay on disk.
template <class F, class Names>
boost::asio::awaitable<HandlerResult> RemoveFiles(F& files, const Names& names) {
  for (const auto& name : names) {
    if (auto r = co_await files.Delete(name); !r) co_return ServerError(r.error());
  }
  co_return std::nullopt;
}

// The files of a committed deletion: into the trash record's directory when the trash kept the
// rows, else removed as RemoveFiles does.
template <class F, class Names>
boost::asio::awaitable<HandlerResult> DisposeFiles(F& files, const Names& names,
                                                   std::optional<int64_t> trash_id) {
  if (!trash_id) co_return co_await RemoveFiles(files, names);
  if (auto r = files.MoveToTrash(*trash_id, names); !r) co_return ServerError(r.error());
  co_return std::nullopt;
}

}  // namespace cubbyhold::api
