#pragma once

// Entity tags for the reads of places, things and tags, and 304 answers to requests that hold
// the answer already.

#include <boost/asio/awaitable.hpp>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "internal/base/result.h"
#include "internal/base/text.h"
#include "internal/http/context.h"
#include "internal/http/entity_tag.h"

namespace cubbyhold::api {

// The committed writes so far to the tables named as a PostgreSQL array ("{place,thing}").
template <class C>
concept ChangeCounts = requires(C& c, std::string_view tables) {
  { c.Total(tables) } -> std::same_as<boost::asio::awaitable<base::Result<int64_t>>>;
};

// The tag of an answer: the writes so far to the tables it is read from, and a digest of all
// else it depends on, the request target (route and parameters) and the time zone its times are
// written in. No answer tagged here depends on the user: the household shares its inventory.
std::string EntityTag(int64_t writes, std::string_view target, std::string_view zone);

// Tags the full answer written into c with the writes counted for it, and makes it 304 when
// If-None-Match names the tag.
void TagAnswer(http::Context& c, int64_t writes);

// The handler's answer with its tag, or 304 (without running it) when If-None-Match names the
// tag. `tables` are those the handler reads. Failures carry no tag.
template <ChangeCounts C>
http::Handler Conditional(C& counts, std::string_view tables, http::Handler inner) {
  return [&counts, tables, inner = std::move(inner)](
             http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    // Counted before the handler reads: a write in between leaves the tag older than the answer,
    // never newer, so the next request with it is answered in full.
    auto writes = co_await counts.Total(tables);
    if (!writes) co_return co_await inner(c);
    const std::string etag = EntityTag(*writes, c.Target(), c.Get("Timezone").value_or(""));
    const auto held = c.Get("If-None-Match");
    const bool named = held && http::NamesEntityTag(*held, etag);
    // "*" stands for whatever answer there is; whether there is one only the handler knows.
    if (named && base::TrimSpace(*held) != "*") {
      c.status = 304;
      c.SetHeader("ETag", etag);
      co_return std::nullopt;
    }
    auto result = co_await inner(c);
    if (!result && c.status == 200) TagAnswer(c, *writes);
    co_return result;
  };
}

}  // namespace cubbyhold::api
