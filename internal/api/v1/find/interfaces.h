/*
 * Compile-time contract for the storage behind the find route: three awaitable calls, each giving
 * its value or an error through base::Result.
 */
#pragma once

// What the find handler needs of its collaborators.

#include <boost/asio/awaitable.hpp>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/result.h"
#include "internal/models/find.h"

namespace cubbyhold::api::v1::find {

template <class T>
using Async = boost::asio::awaitable<base::Result<T>>;

// Return types must match exactly, so a call giving a plain Result fails the constraint. The
// arguments are tried as lvalues, so a parameter declared as an rvalue reference fails too.
template <class R>
concept FindRepository = requires(R& r, std::string text, std::optional<std::string> swapped,
                                  int64_t limit, models::FindLanguage language,
                                  std::vector<int64_t> ids, std::vector<std::string> characters) {
  { r.Find(text, swapped, limit, language) } -> std::same_as<Async<models::FindAnswer>>;
  { r.Places(ids) } -> std::same_as<Async<std::vector<models::FindPlace>>>;
  { r.Fold(characters) } -> std::same_as<Async<std::vector<std::string>>>;
};

}  // namespace cubbyhold::api::v1::find
