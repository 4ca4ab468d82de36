#include "internal/dto/find.h"

#include <boost/json.hpp>

#include "internal/base/json_text.h"

namespace cubbyhold::dto {

std::string ToJsonText(const FindResponse& r) {
  base::JsonText j;
  j.Reserve(r.Hits.size() * 320);
  j.BeginObject().Key("hits").BeginArray();
  for (const auto& h : r.Hits) {
    j.BeginObject().Key("kind").String(h.Kind).Key("id").Int(h.ID).Key("title").String(h.Title);
    j.Key("path").BeginArray();
    for (const auto& p : h.Path) {
      j.BeginObject().Key("id").Int(p.ID).Key("title").String(p.Title).EndObject();
    }
    j.EndArray();
    j.Key("match")
        .BeginObject()
        .Key("field")
        .String(h.Match.Field)
        .Key("text")
        .String(h.Match.Text)
        .Key("start")
        .Int(h.Match.Start)
        .Key("end")
        .Int(h.Match.End)
        .EndObject();
    j.Key("score").Double(h.Score).Key("picture").OptionalString(h.Picture).EndObject();
  }
  j.EndArray().EndObject();
  return std::move(j).Take();
}

}  // namespace cubbyhold::dto
