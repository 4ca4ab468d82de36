#pragma once

// The pieces of an upload: its id fields, the names of its files, and its two multi-step
// writes.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/api/v1/image/interfaces.h"
#include "internal/base/result.h"
#include "internal/http/context.h"
#include "internal/http/multipart.h"
#include "internal/services/db/db.h"

namespace cubbyhold::api::v1::image {

// What one upload may store: files, and bytes written for them (photographs and small
// pictures together).
inline constexpr std::size_t kMaxFiles = 32;
inline constexpr std::uint64_t kMaxBytes = std::uint64_t{64} << 20;

// The failure of an upload of more than kMaxFiles files.
base::Error TooManyFiles();

// The stamp shared by every file of one upload: the UTC wall clock as YYYY-MM-DD-hh-mm-ss.
std::string UploadStamp(std::chrono::system_clock::time_point now);

// The photograph directory ("/files") + "/" + stamp + "_" + random + the extension of the client's
// file name: from the last "." of its last path element to the end, case kept; none when that
// element has no dot.
std::string ImageName(std::string_view stamp, std::string_view random, std::string_view filename);

// The first value of a form field as a signed decimal 64-bit integer; a field that was not sent
// is 0, one sent empty is an error. The error texts are base::ParseDecimalInt's, e.g.
// strconv.ParseInt: parsing "": invalid syntax.
base::Result<int64_t> FormID(const http::MultipartForm& form, std::string_view field);

// Fails, naming the field, when a text field or a file name of the form holds a NUL byte: the
// database and the file system would read such a text only up to the NUL.
base::Result<void> RefuseNul(const http::MultipartForm& form);

// Inserts one row per name, in order, in one read-committed transaction that is committed only
// when every insert went through and every photograph's files are still there; then the
// photographs take their names. make builds the repository's record from the owner's id and a
// name, and record(name, tx) writes its entry in the owner's history on the same transaction.
// A commit the database refused leaves the photographs to be removed as they go; one whose
// outcome is not known (the connection broke) keeps them under their hidden names, for start-up
// or `check` to name or remove by the rows.
template <class R, class Request, StagedPhotograph S, class Record>
boost::asio::awaitable<base::Result<void>> InsertRows(R* images, int64_t owner,
                                                      std::vector<std::string> names,
                                                      Request (*make)(int64_t, std::string),
                                                      std::vector<S>& photographs,
                                                      const Record& record) {
  auto tx = co_await images->BeginTx(services::db::IsolationLevel::kReadCommitted);
  if (!tx) co_return tx.error();
  for (auto& name : names) {
    if (auto recorded = co_await record(name, &*tx); !recorded) co_return recorded.error();
    auto request = make(owner, std::move(name));
    auto added = co_await images->Add(std::move(request), &*tx);
    if (!added) co_return added.error();
  }
  for (const auto& photograph : photographs) {
    if (auto there = photograph.Check(); !there) co_return there.error();
  }
  auto committed = co_await images->CommitTx(&*tx);
  if (!committed) {
    if (committed.error().kind != base::ErrorKind::kDatabase) {
      for (auto& photograph : photographs) photograph.Keep();
    }
    co_return committed;
  }
  base::Result<void> published;
  for (auto& photograph : photographs) {
    if (auto p = photograph.Publish(); !p && published) published = std::move(p);
  }
  co_return published;
}

}  // namespace cubbyhold::api::v1::image
