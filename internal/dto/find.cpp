#include "internal/dto/find.h"

#include <boost/json.hpp>

namespace cubbyhold::dto {

boost::json::value ToJson(const FindResponse& r) {
  boost::json::storage_ptr sp =
      boost::json::make_shared_resource<boost::json::monotonic_resource>();
  boost::json::array hits(sp);
  hits.reserve(r.Hits.size());
  for (const auto& h : r.Hits) {
    boost::json::array path(sp);
    path.reserve(h.Path.size());
    for (const auto& p : h.Path)
      path.push_back(boost::json::object({{"id", p.ID}, {"title", p.Title}}, sp));
    boost::json::object match(sp);
    match.reserve(4);
    match.emplace("field", h.Match.Field);
    match.emplace("text", h.Match.Text);
    match.emplace("start", h.Match.Start);
    match.emplace("end", h.Match.End);
    boost::json::object o(sp);
    o.reserve(7);
    o.emplace("kind", h.Kind);
    o.emplace("id", h.ID);
    o.emplace("title", h.Title);
    o.emplace("path", std::move(path));
    o.emplace("match", std::move(match));
    o.emplace("score", h.Score);
    if (h.Picture) {
      o.emplace("picture", *h.Picture);
    } else {
      o.emplace("picture", nullptr);
    }
    hits.push_back(std::move(o));
  }
  boost::json::object out(sp);
  out.emplace("hits", std::move(hits));
  return out;
}

}  // namespace cubbyhold::dto
