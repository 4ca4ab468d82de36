#pragma once

// The photographs of uploads: decoded, scaled and encoded with their small pictures on the
// photograph lane, then handed to a store of files, which writes the bytes.

#include <prometheus/histogram.h>

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "internal/base/result.h"
#include "internal/base/text.h"
#include "internal/services/codec/codec.h"
#include "internal/services/telemetry/telemetry.h"
#include "internal/services/workers/workers.h"

namespace cubbyhold::services::photographs {

// Where the files of a photograph go: a name is checked before any work is done for it, and its
// photograph and small picture are then written together (Staged, until the rows naming it
// commit). Called on the lane's threads.
template <class S>
concept Store = std::move_constructible<typename S::Staged> &&
    requires(const S& s, const std::string& name, std::string_view bytes) {
  { s.Admit(name) } -> std::same_as<base::Result<void>>;
  { s.Stage(name, bytes, bytes) } -> std::same_as<base::Result<typename S::Staged>>;
};

// Where stored photographs are read and a missing small picture is written.
template <class S>
concept SmallPictureStore = requires(const S& s, const std::string& name, std::string_view bytes) {
  { s.HasSmallPicture(name) } -> std::same_as<base::Result<bool>>;
  { s.Read(name) } -> std::same_as<base::Result<std::string>>;
  { s.PutSmallPicture(name, bytes) } -> std::same_as<base::Result<void>>;
};

// What the photographs of one upload may take together (photographs and small pictures), and
// what the ones already stored take.
struct Budget {
  std::uint64_t limit = 0;
  std::uint64_t used = 0;
};

// The failure of a photograph beyond the budget, of kind kLimit.
base::Error OverBudget(const Budget& budget);

class Service {
 public:
  // The work runs on the lane; the time each photograph takes goes to the histogram.
  Service(workers::Workers& lane, prometheus::Histogram& processing)
      : lane_(lane), processing_(processing) {}

  // Makes the photograph of an upload and its small picture (codec::EncodePhotograph, in the
  // format the name's extension chooses) and has the store write them under the name. Refused,
  // with nothing written: by the store before any decoding (Admit), when the two files would
  // take the budget beyond its limit (OverBudget), and once the lane is stopping. The bytes
  // must stay valid until the call completes.
  template <Store S>
  boost::asio::awaitable<base::Result<typename S::Staged>> Save(const S& store,
                                                                std::string_view upload,
                                                                std::string name, Budget budget) {
    using Staged = typename S::Staged;
    // A named task: g++ 12 destroys a lambda temporary of a co_await expression twice.
    auto task = [this, &store, upload, name = std::move(name), budget]() -> base::Result<Staged> {
      // A stopping process makes no more photographs: the upload waiting for this one ends now.
      if (lane_.Stopping()) return base::MakeError("upload: the service is stopping");
      const auto start = std::chrono::steady_clock::now();
      auto staged = Make(store, upload, name, budget);
      processing_.Observe(telemetry::SecondsSince(start));
      return staged;
    };
    co_return co_await lane_.Run(std::move(task));
  }

 private:
  template <Store S>
  static base::Result<typename S::Staged> Make(const S& store, std::string_view upload,
                                               const std::string& name, Budget budget) {
    if (auto admitted = store.Admit(name); !admitted) return admitted.error();
    auto encoded = codec::EncodePhotograph(upload, base::FileExtension(name));
    if (!encoded) return encoded.error();
    const std::uint64_t bytes = encoded->photograph.size() + encoded->small.size();
    if (budget.used + bytes > budget.limit) return OverBudget(budget);
    return store.Stage(name, encoded->photograph, encoded->small);
  }

  workers::Workers& lane_;
  prometheus::Histogram& processing_;
};

// Makes the small picture of a stored photograph that has none, on the calling thread; answers
// whether it made one.
template <SmallPictureStore S>
base::Result<bool> MakeSmallPicture(const S& store, const std::string& name) {
  auto has = store.HasSmallPicture(name);
  if (!has) return has.error();
  if (*has) return false;
  auto stored = store.Read(name);
  if (!stored) return stored.error();
  auto small = codec::EncodeSmallPicture(*stored, base::FileExtension(name));
  if (!small) return small.error();
  if (auto put = store.PutSmallPicture(name, *small); !put) return put.error();
  return true;
}

}  // namespace cubbyhold::services::photographs
