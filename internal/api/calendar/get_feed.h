#pragma once

#include <boost/asio/awaitable.hpp>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include "internal/api/calendar/interfaces.h"
#include "internal/api/frame.h"
#include "internal/api/v1/reminder/query.h"
#include "internal/services/reminders/calendar.h"
#include "internal/services/reminders/keys.h"

namespace cubbyhold::api::calendar {

// The optional integer filter of the query; an error names the parameter.
inline base::Result<std::optional<int64_t>, HttpError> Filter(std::string_view target,
                                                              std::string_view key) {
  const auto text = v1::reminder::QueryValue(target, key);
  if (!text) return std::optional<int64_t>();
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc() || end != text->data() + text->size() || value < 1) {
    return HttpError{400, std::string(key) + ": not an id"};
  }
  return std::optional<int64_t>(value);
}

// GET /calendar/:file, the file being TOKEN.ics: the household's reminders as an iCalendar
// feed, with ?tag=ID (things carrying the tag) and ?place=ID (things in the place or below).
// The token is the credential: unknown or revoked, the feed is 404 like any missing file.
template <FeedRepository F, ReminderRepository R>
http::Handler GetFeedHandler(F& feeds, R& reminders, std::string public_url) {
  return [&feeds, &reminders,
          public_url](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    std::string_view file = c.Param("file");
    if (!file.ends_with(".ics")) co_return Status(404);
    file.remove_suffix(4);
    auto found = co_await feeds.Exists(
        services::reminders::Hex(services::reminders::Sha256(std::string(file))));
    if (!found) co_return ServerError(found.error());
    if (!*found) co_return Status(404);
    auto tag = Filter(c.Target(), "tag");
    if (!tag) co_return tag.error();
    auto place = Filter(c.Target(), "place");
    if (!place) co_return place.error();
    auto list = co_await reminders.Calendar(*tag, *place);
    if (!list) co_return ServerError(list.error());
    c.status = 200;
    c.content_type = "text/calendar; charset=utf-8";
    c.body = services::reminders::ComposeCalendar(*list, public_url);
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::calendar
