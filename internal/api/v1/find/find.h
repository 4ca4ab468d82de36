#pragma once

#include <boost/asio/awaitable.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "internal/api/frame.h"
#include "internal/api/v1/find/find_text.h"
#include "internal/api/v1/find/interfaces.h"
#include "internal/dto/find.h"
#include "internal/mappers/find.h"

namespace cubbyhold::api::v1::find {

// GET /api/v1/find?q=TEXT[&limit=N]
template <FindRepository R>
http::Handler FindHandler(R& find) {
  return [&find](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    // The text and the limit from the query string.
    auto query = ParseFindQuery(c.Target());
    if (!query) co_return query.error();
    auto hits = co_await find.Find(query->text, query->limit);
    if (!hits) co_return ServerError(hits.error());
    // The places above them, for their paths.
    std::vector<int64_t> holders;
    for (const auto& h : *hits) {
      if (h.HolderID) holders.push_back(*h.HolderID);
    }
    auto places = co_await find.Places(std::move(holders));
    if (!places) co_return ServerError(places.error());
    // How the database folds each character of the text and of the matched texts, so that
    // the matched part can be marked in the text as stored.
    std::set<std::string> distinct;
    for (auto& ch : SplitCodePoints(query->text)) distinct.insert(std::move(ch));
    for (const auto& h : *hits) {
      for (auto& ch : SplitCodePoints(h.Text)) distinct.insert(std::move(ch));
    }
    std::vector<std::string> characters(distinct.begin(), distinct.end());
    auto folded = co_await find.Fold(characters);
    if (!folded) co_return ServerError(folded.error());
    Folding folding;
    for (size_t i = 0; i < characters.size(); ++i) {
      folding.emplace(std::move(characters[i]), std::move((*folded)[i]));
    }
    std::vector<std::pair<int64_t, int64_t>> marks;
    marks.reserve(hits->size());
    for (const auto& h : *hits) {
      const Mark m = MarkMatch(h.Text, query->text, folding);
      marks.emplace_back(m.start, m.end);
    }
    // Each hit with its path, its marked text and its small picture.
    c.Json(dto::ToJsonText(mappers::ToFindResponse(std::move(*hits), *places, marks)));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::find
