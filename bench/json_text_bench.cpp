// Writing a large list answer as text: the things of a subtree (1,000 things, two tags each) as
// the list route writes them, the string escaping alone on plain and on escape-heavy text and on
// the short texts lists are made of, and the times of rows written from the database's text.
// Run by hand from a release build:  build/release/json_text_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/json_text.h"
#include "internal/dto/thing.h"
#include "internal/mappers/row_time.h"
#include "internal/models/request_locals.h"

namespace {

using cubbyhold::base::JsonText;

cubbyhold::dto::ThingsExtResponse Things() {
  cubbyhold::dto::ThingsExtResponse r;
  for (int i = 0; i < 1000; ++i) {
    cubbyhold::dto::ThingExtResponse t;
    t.ID = i;
    t.PlaceID = 262;
    t.Title = "Thing number " + std::to_string(i) + " in the kitchen drawer";
    t.Description = "A description of a few words, as households write them: where it came from.";
    t.CreatedAt = "2024-05-01 10:11:12";
    t.UpdatedAt = "2024-06-02 13:14:15";
    t.Tags = std::vector<cubbyhold::dto::TagResponse>{
        {1, "kitchen", "red", "2024-05-01 10:11:12", "2024-05-01 10:11:12"},
        {2, "spare <parts>", "blue", "2024-05-01 10:11:12", "2024-05-01 10:11:12"}};
    r.Things.push_back(std::move(t));
  }
  return r;
}

void BM_ThingsOfASubtree(benchmark::State& state) {
  const auto things = Things();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = cubbyhold::dto::ToJsonText(things);
    bytes += text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_ThingsOfASubtree);

void BM_String(benchmark::State& state, std::string text) {
  for (auto _ : state) {
    JsonText j;
    j.Reserve(text.size() * 2);
    j.String(text);
    benchmark::DoNotOptimize(std::move(j).Take());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK_CAPTURE(BM_String, plain, std::string(4096, 'a'));
BENCHMARK_CAPTURE(BM_String, every_tenth_escaped, [] {
  std::string s(4096, 'a');
  for (std::size_t i = 0; i < s.size(); i += 10) s[i] = '"';
  return s;
}());

// A list's worth of short texts: titles and keys of a few to twenty bytes.
void BM_ShortStrings(benchmark::State& state) {
  std::vector<std::string> texts;
  for (int i = 0; i < 1000; ++i) {
    texts.push_back(std::string("title ").append(static_cast<std::size_t>(i % 15), 'x'));
  }
  std::size_t bytes = 0;
  for (const auto& t : texts) bytes += t.size();
  for (auto _ : state) {
    JsonText j;
    j.Reserve(bytes + texts.size() * 3);
    for (const auto& t : texts) j.String(t);
    benchmark::DoNotOptimize(std::move(j).Take());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ShortStrings);

// 1,000 times as PostgreSQL writes timestamptz, in its own offset (copied) or in a zone with
// summer time (converted), as plain times and as RFC 3339.
void BM_RowTimes(benchmark::State& state, std::optional<std::string> zone, bool rfc3339) {
  std::vector<std::string> texts;
  for (int i = 0; i < 1000; ++i) {
    char text[40];
    std::snprintf(text, sizeof text, "20%02d-%02d-%02d %02d:%02d:%02d.%06d+00", 10 + i % 15,
                  1 + i % 12, 1 + i % 28, i % 24, i % 60, (i * 7) % 60, i * 997 % 1000000);
    texts.emplace_back(text);
  }
  cubbyhold::models::RequestLocals c;
  c.timezone = std::move(zone);
  for (auto _ : state) {
    cubbyhold::mappers::RowTimes times(c);
    JsonText j;
    j.Reserve(texts.size() * 32);
    for (const auto& t : texts) {
      benchmark::DoNotOptimize(rfc3339 ? times.WriteRFC3339(j, t) : times.Write(j, t));
    }
    benchmark::DoNotOptimize(std::move(j).Take());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * texts.size()));
}
BENCHMARK_CAPTURE(BM_RowTimes, own_offset, std::nullopt, false);
BENCHMARK_CAPTURE(BM_RowTimes, berlin, std::string("Europe/Berlin"), false);
BENCHMARK_CAPTURE(BM_RowTimes, own_offset_rfc3339, std::nullopt, true);
BENCHMARK_CAPTURE(BM_RowTimes, berlin_rfc3339, std::string("Europe/Berlin"), true);

}  // namespace

BENCHMARK_MAIN();
