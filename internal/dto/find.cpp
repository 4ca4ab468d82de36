/*
 * Turns the answer of a search into JSON text, hit by hit. Both forms of the answer share Write,
 * so a hit looks the same whether or not suggestions follow the list.
 */
#include "internal/dto/find.h"

#include "internal/base/json_text.h"
#include "internal/dto/list_text.h"

namespace cubbyhold::dto {

void Write(base::JsonText& j, const FindHitResponse& h) {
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

std::string ToJsonText(const FindResponse& r) {
  // Without suggestions the did_you_mean key is left out altogether; 10 hits reserve 10 * 320 + 4
  // + 8 = 3212 bytes before writing.
  if (r.DidYouMean.empty()) return ListText("hits", r.Hits, 320);
  base::JsonText j;
  j.BeginObject().Key("hits").BeginArray();
  for (const auto& h : r.Hits) Write(j, h);
  j.EndArray().Key("did_you_mean").BeginArray();
  for (const auto& w : r.DidYouMean) j.String(w);
  j.EndArray().EndObject();
  return std::move(j).Take();
}

}  // namespace cubbyhold::dto
