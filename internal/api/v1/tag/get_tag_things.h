/*
 * Serves one page of a tag's things. The query string is checked first, so a bad option is refused
 * before any database call; then the tag is confirmed, the page's rows and the full count are
 * read, and the places above those rows are fetched in one call. The mapper joins rows, places and
 * paging figures into the JSON text. Each step returns at its first error, so no partial page is
 * written.
 */
#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/api/frame.h"
#include "internal/api/v1/find/find_text.h"
#include "internal/api/v1/reminder/query.h"
#include "internal/api/v1/tag/browse_interfaces.h"
#include "internal/api/v1/tag/interfaces.h"
#include "internal/base/parse_int.h"
#include "internal/mappers/list_rows.h"

namespace cubbyhold::api::v1::tag {

inline constexpr int64_t kDefaultTagThingsLimit = 50;
inline constexpr int64_t kMostTagThingsLimit = 500;

// The list's order from "sort" (title when absent), and the language of the titles' order from
// "lang" (en or ru), else from Accept-Language.
struct TagThingsQuery {
  int64_t limit = kDefaultTagThingsLimit;
  int64_t offset = 0;
  models::ThingOrder order = models::ThingOrder::kTitle;
  models::FindLanguage language = models::FindLanguage::kEnglish;
};

// Fills the defaults first and overwrites only what the query gives. An empty value such as
// "limit=" counts as absent, while a bad one is refused, not clamped: limit=501 is 400.
inline base::Result<TagThingsQuery, HttpError> ParseTagThingsQuery(const http::Context& c) {
  using reminder::QueryValue;
  TagThingsQuery q;
  // Set before "lang" is read, so that the parameter wins over the header.
  q.language = find::LanguageOf(c.Get("Accept-Language"));
  if (auto text = QueryValue(c.Target(), "limit"); text && !text->empty()) {
    auto n = base::ParseDecimalInt(*text);
    if (!n || *n < 1 || *n > kMostTagThingsLimit) {
      return HttpError{400, "limit: must be from 1 to 500"};
    }
    q.limit = *n;
  }
  if (auto text = QueryValue(c.Target(), "offset"); text && !text->empty()) {
    auto n = base::ParseDecimalInt(*text);
    // There is no upper bound here; a large offset goes to the repository as it is.
    if (!n || *n < 0) return HttpError{400, "offset: must be 0 or more"};
    q.offset = *n;
  }
  if (auto text = QueryValue(c.Target(), "sort"); text && !text->empty()) {
    // Names match exactly, case included, so "Title" is refused. A new order needs its entry here
    // and its name in the error text below.
    static constexpr std::pair<std::string_view, models::ThingOrder> kOrders[] = {
        {"title", models::ThingOrder::kTitle},
        {"newest", models::ThingOrder::kNewest},
        {"changed", models::ThingOrder::kChanged},
        {"reminder", models::ThingOrder::kReminder}};
    bool known = false;
    for (const auto& [name, order] : kOrders) {
      if (*text == name) {
        q.order = order;
        known = true;
      }
    }
    if (!known) return HttpError{400, "sort: must be title, newest, changed or reminder"};
  }
  if (auto text = QueryValue(c.Target(), "lang"); text && !text->empty()) {
    if (*text == "ru") {
      q.language = models::FindLanguage::kRussian;
    } else if (*text == "en") {
      q.language = models::FindLanguage::kEnglish;
    } else {
      return HttpError{400, "lang: must be en or ru"};
    }
  }
  return q;
}

// GET /api/v1/tags/:tagId/things?limit=&offset=&sort=&lang=: one page of the things carrying
// the tag (limit 1..500, default 50), each with its path and small picture, and their number in
// all. An unknown tag is 404 {}.
template <TagRepository T, TagBrowse B, PlacePaths P>
http::Handler GetTagThingsHandler(T& tags, B& browse, P& paths) {
  // The collaborators are captured by reference and must outlive the handler.
  return [&tags, &browse, &paths](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    const int64_t id = c.IntParam("tagId");
    auto query = ParseTagThingsQuery(c);
    if (!query) co_return query.error();
    // Read only to tell an unknown tag from one that has no things; the record itself is not used.
    if (auto tag = co_await tags.Get(id); !tag) {
      co_return tag.error().IsNoRows() ? Status(404) : ServerError(tag.error());
    }
    auto things = co_await browse.TagThingRows(id, query->order, query->language, query->limit,
                                               query->offset);
    if (!things) co_return ServerError(things.error());
    // Counts beyond the page: with 120 things, limit 50 and offset 100, the page has 20 rows and
    // the total is still 120.
    auto total = co_await browse.TagThingCount(id);
    if (!total) co_return ServerError(total.error());
    std::vector<int64_t> holders;
    holders.reserve(static_cast<std::size_t>(things->Size()));
    for (int r = 0; r < things->Size(); ++r) {
      // Column 5 must hold the id of the thing's place, so this index depends on the column order
      // of TagThingRows. Things sharing a place add its id once each.
      auto place = things->Int64(r, 5);
      if (!place) co_return ServerError(place.error());
      holders.push_back(*place);
    }
    auto places = co_await paths.Places(std::move(holders));
    if (!places) co_return ServerError(places.error());
    // The page is written from its rows, with each thing's path from the places above it.
    mappers::RowTimes times(c);
    // The places include all ancestors, so paths are built without a further query per thing.
    auto text = mappers::TagThingsText(*things, *places,
                                       mappers::PageOf{*total, query->limit, query->offset}, times);
    if (!text) co_return ServerError(text.error());
    c.Json(std::move(*text));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::tag
