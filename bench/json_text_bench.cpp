// Writing a large list answer as text: the things of a subtree (1,000 things, two tags each) as
// the list route writes them, and the string escaping alone on plain and on escape-heavy text.
// Run by hand from a release build:  build/release/json_text_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "internal/base/json_text.h"
#include "internal/dto/thing.h"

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

}  // namespace

BENCHMARK_MAIN();
