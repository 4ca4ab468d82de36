#pragma once

// What the document handlers need of their collaborators.

#include <boost/asio/awaitable.hpp>
#include <concepts>
#include <cstdint>
#include <string>
#include <vector>

#include "internal/base/result.h"
#include "internal/models/document.h"
#include "internal/repositories/document_file.h"
#include "internal/services/db/db.h"
#include "internal/services/documents/documents.h"

namespace cubbyhold::api::v1::document {

template <class T>
using Async = boost::asio::awaitable<base::Result<T>>;

template <class R>
concept DocumentRepository = requires(R& r, int64_t id, models::AddDocumentRequest add,
                                      services::db::IsolationLevel level, services::db::Tx* tx) {
  { r.BeginTx(level) } -> std::same_as<Async<services::db::Tx>>;
  { r.CommitTx(tx) } -> std::same_as<Async<void>>;
  { r.Add(add, tx) } -> std::same_as<Async<int64_t>>;
  { r.Get(id) } -> std::same_as<Async<models::Document>>;
  { r.GetByThingID(id) } -> std::same_as<Async<std::vector<models::Document>>>;
  { r.GetByPlaceID(id) } -> std::same_as<Async<std::vector<models::Document>>>;
  { r.Delete(id) } -> std::same_as<Async<std::string>>;
};

// Writes the files of new documents and opens stored ones.
template <class F>
concept DocumentStore = services::documents::Store<F> && requires(const F& f, std::string name) {
  { f.Open(name) } -> std::same_as<base::Result<repositories::OpenedFile>>;
};

// Removes the files of a deleted document (its preview with it).
template <class F>
concept FileRemover = requires(F& f, std::string name) {
  { f.Delete(name) } -> std::same_as<Async<void>>;
};

// What judges uploads and renders previews, for the store to write.
template <class S, class F>
concept DocumentService = requires(S& s, const F& store, std::string_view data, std::string stem) {
  {
    s.Save(store, data, stem)
    } -> std::same_as<Async<services::documents::Prepared<typename F::Staged>>>;
};

}  // namespace cubbyhold::api::v1::document
