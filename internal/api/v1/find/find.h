#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "internal/api/frame.h"
#include "internal/api/v1/find/admission.h"
#include "internal/api/v1/find/find_text.h"
#include "internal/api/v1/find/interfaces.h"
#include "internal/dto/find.h"
#include "internal/mappers/find.h"

namespace cubbyhold::api::v1::find {

// Seconds a find refused for lack of a turn is asked to wait before it tries again.
inline constexpr const char* kRetryAfter = "1";

// How the database folds each of the characters (each once).
template <FindRepository R>
boost::asio::awaitable<base::Result<Folding>> FoldingOf(R& find, std::set<std::string> distinct) {
  std::vector<std::string> characters(distinct.begin(), distinct.end());
  auto folded = co_await find.Fold(characters);
  if (!folded) co_return folded.error();
  Folding folding;
  for (size_t i = 0; i < characters.size(); ++i) {
    folding.emplace(std::move(characters[i]), std::move((*folded)[i]));
  }
  co_return folding;
}

// GET /api/v1/find?q=TEXT[&limit=N]; when nothing is found, the answer may name up to three
// words close to the query's (did_you_mean).
// Finds run a few at a time (Admission); one that finds no turn within its wait is refused 503
// with Retry-After.
template <FindRepository R>
http::Handler FindHandler(R& find, Admission admission = Admission::PerProcessor()) {
  auto turns = std::make_shared<Admission>(std::move(admission));
  return [&find, turns](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    // The text and the limit from the query string.
    auto query = ParseFindQuery(c.Target());
    if (!query) co_return query.error();
    auto turn = co_await turns->Enter();
    if (!turn) {
      c.SetHeader("Retry-After", kRetryAfter);
      co_return HttpError{503, "too many searches at once; try again shortly"};
    }
    // A word written again right after itself changes nothing but the cost of the search.
    if (HasSeveralWords(query->text)) {
      std::set<std::string> distinct;
      for (auto& ch : SplitCodePoints(query->text)) distinct.insert(std::move(ch));
      auto folding = co_await FoldingOf(find, std::move(distinct));
      if (!folding) co_return ServerError(folding.error());
      query->text = CollapseRepeatedWords(query->text, *folding);
    }
    // Also tried as typed on the other keyboard layout; titles of equal strength in the
    // reader's alphabetical order.
    auto swapped = SwapLayout(query->text);
    auto found = co_await find.Find(query->text, swapped, query->limit,
                                    LanguageOf(c.Get("Accept-Language")));
    if (!found) co_return ServerError(found.error());
    auto& hits = found->Hits;
    // The places above them, for their paths.
    std::vector<int64_t> holders;
    for (const auto& h : hits) {
      if (h.HolderID) holders.push_back(*h.HolderID);
    }
    auto places = co_await find.Places(std::move(holders));
    if (!places) co_return ServerError(places.error());
    // How the database folds each character of the text and of the matched texts, so that
    // the matched part can be marked in the text as stored.
    std::set<std::string> distinct;
    for (auto& ch : SplitCodePoints(query->text)) distinct.insert(std::move(ch));
    if (swapped) {
      for (auto& ch : SplitCodePoints(*swapped)) distinct.insert(std::move(ch));
    }
    for (const auto& h : hits) {
      for (auto& ch : SplitCodePoints(h.Text)) distinct.insert(std::move(ch));
    }
    auto folding = co_await FoldingOf(find, std::move(distinct));
    if (!folding) co_return ServerError(folding.error());
    std::vector<std::pair<int64_t, int64_t>> marks;
    marks.reserve(hits.size());
    for (const auto& h : hits) {
      const bool by_swap = swapped && h.Level >= models::FindLevel::kSwappedExact;
      const Mark m = MarkMatch(h.Text, by_swap ? *swapped : query->text, *folding);
      marks.emplace_back(m.start, m.end);
    }
    // Each hit with its path, its marked text and its small picture.
    c.Json(dto::ToJsonText(
        mappers::ToFindResponse(std::move(hits), *places, marks, std::move(found->DidYouMean))));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::find
