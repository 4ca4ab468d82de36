// Time of storing one uploaded photograph: decode, Lanczos-3 scaling, encode and write, as the
// upload request does it (the photographs service on its lane, the file store writing). Run by
// hand from a release build:
//   build/release/resize_bench [--benchmark_filter=...]
// The uploads are drawn here: photo-like JPEGs (gradients, soft shapes, hard edges, fine
// texture, sensor noise) at quality 90.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vips/vips8>

#include "internal/repositories/file.h"
#include "internal/services/codec/codec.h"
#include "internal/services/photographs/photographs.h"
#include "internal/services/telemetry/telemetry.h"
#include "internal/services/workers/workers.h"

namespace {

using cubbyhold::repositories::FileRepository;
using vips::VImage;

VImage PhotoLike(int width, int height) {
  VImage xyz = VImage::xyz(width, height);
  VImage x = xyz[0], y = xyz[1];
  // Sky over ground.
  VImage sky = VImage::bandjoin(
      {40 + y * (120.0 / height), 90 + y * (110.0 / height), 170 + y * (60.0 / height)});
  VImage ground = VImage::bandjoin(
      {150 - y * (60.0 / height), 140 - y * (70.0 / height), 70 - y * (30.0 / height)});
  VImage image = (y > height * 0.55).ifthenelse(ground, sky);
  // Soft shapes and fine texture: blurred noise at two scales.
  VImage soft =
      VImage::gaussnoise(width, height, VImage::option()->set("sigma", 80.0)->set("mean", 0.0))
          .gaussblur(40.0);
  VImage texture =
      VImage::gaussnoise(width, height, VImage::option()->set("sigma", 24.0)->set("mean", 0.0))
          .gaussblur(1.5);
  image = image + soft * 0.8 + texture;
  // Hard edges: a grid of windows.
  VImage windows = ((x % 97) < 40) & ((y % 61) < 25) & (y < height * 0.55) & (x % 997 < 600);
  image = windows.ifthenelse(VImage::black(1, 1).new_from_image({230, 210, 120}), image);
  // Sensor noise.
  image = image +
          VImage::gaussnoise(width, height, VImage::option()->set("sigma", 3.0)->set("mean", 0.0));
  return image.cast(VIPS_FORMAT_UCHAR)
      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

std::string Jpeg(const VImage& image) {
  VipsBlob* blob = image.jpegsave_buffer(VImage::option()->set("Q", 90));
  std::size_t size = 0;
  const void* data = vips_blob_get(blob, &size);
  std::string out(static_cast<const char*>(data), size);
  vips_area_unref(reinterpret_cast<VipsArea*>(blob));
  return out;
}

void Store(benchmark::State& state, int width, int height, const char* name) {
  // As the service's entry point sets it.
  mallopt(M_MMAP_THRESHOLD, 128 << 10);
  if (!cubbyhold::services::codec::Init()) state.SkipWithError("vips");
  std::string upload = Jpeg(PhotoLike(width, height));
  // TMPDIR may name a file system with room: a nearly full disk refuses uploads.
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp ? tmp : "/tmp") + "/cubbyhold-bench-XXXXXX";
  std::filesystem::path root = mkdtemp(tmpl.data());
  std::filesystem::create_directory(root / "files");
  cubbyhold::services::workers::Workers lane(1);
  const FileRepository repo(root.string(), lane);
  prometheus::Histogram processing(cubbyhold::services::telemetry::LatencyBuckets());
  cubbyhold::services::photographs::Service photographs(lane, processing);
  for (auto _ : state) {
    boost::asio::io_context io;
    bool ok = false;
    auto save = [&]() -> boost::asio::awaitable<void> {
      // Named arguments: g++ 12 destroys temporaries of a co_await expression twice.
      std::string target = name;
      const cubbyhold::services::photographs::Budget budget{1 << 30, 0};
      auto r = co_await photographs.Save(repo, upload, target, budget);
      ok = r.ok();
      if (!r) std::fprintf(stderr, "%s\n", r.error().message.c_str());
    };
    boost::asio::co_spawn(io, save, boost::asio::detached);
    io.run();
    if (!ok) state.SkipWithError("save failed");
  }
  state.counters["upload_KiB"] = static_cast<double>(upload.size()) / 1024;
  std::filesystem::remove_all(root);
}

// Writes the uploads to /tmp for timing them with other tools.
void BM_WriteFixture(benchmark::State& state) {
  if (!cubbyhold::services::codec::Init()) state.SkipWithError("vips");
  std::string upload = Jpeg(PhotoLike(4000, 3000));
  for (auto _ : state) {
    FILE* f = std::fopen("/tmp/cubbyhold-photo-4000x3000.jpg", "wb");
    std::fwrite(upload.data(), 1, upload.size(), f);
    std::fclose(f);
  }
}
BENCHMARK(BM_WriteFixture)->Iterations(1);

void BM_Shrink4000x3000ToJpeg(benchmark::State& s) { Store(s, 4000, 3000, "/files/a.jpg"); }
void BM_Shrink4000x3000ToPng(benchmark::State& s) { Store(s, 4000, 3000, "/files/a.png"); }
void BM_Enlarge500x500ToJpeg(benchmark::State& s) { Store(s, 500, 500, "/files/a.jpg"); }

BENCHMARK(BM_Shrink4000x3000ToJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Shrink4000x3000ToPng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Enlarge500x500ToJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
