/*
 * Takes an upload of documents for one thing or place and answers with their stored rows. The form
 * is checked first, then each file is saved in a staged state, then one transaction adds a row per
 * file, and the files are published only after the commit. The lists parts, prepared and ids run
 * in step, so an index means the same file in each.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "internal/api/frame.h"
#include "internal/api/v1/document/interfaces.h"
#include "internal/api/v1/image/upload.h"
#include "internal/base/text.h"
#include "internal/helpers/location.h"
#include "internal/helpers/random.h"
#include "internal/http/multipart.h"
#include "internal/mappers/document.h"
#include "internal/repositories/errors.h"

namespace cubbyhold::api::v1::document {

// The title of the i-th file: the i-th "title" field when it is not blank, else the last path
// element of the file's name, else "document".
inline std::string DocumentTitle(const http::MultipartForm& form, std::size_t i,
                                 const http::FilePart& part) {
  if (auto titles = form.values.find("title"); titles != form.values.end()) {
    // Titles pair with files by position, so a blank one still holds its place: given a blank
    // title and then Manual, the first file falls back to its own name and the second is called
    // Manual.
    if (i < titles->second.size()) {
      std::string title(base::TrimSpace(titles->second[i]));
      if (!title.empty()) return title;
    }
  }
  std::string_view name = part.filename;
  // Both separators count, whichever system sent the name: C:\scans\bill.pdf gives bill.pdf, and a
  // name that ends in a slash gives document.
  if (const std::size_t slash = name.find_last_of("/\\"); slash != std::string_view::npos) {
    name.remove_prefix(slash + 1);
  }
  return name.empty() ? std::string("document") : std::string(name);
}

// POST /api/v1/documents, multipart/form-data: thing_id or place_id (one of them), the files
// under "files", and optionally a "title" per file. The photograph upload's limits hold.
template <DocumentRepository R, DocumentStore F, DocumentService<F> S>
http::Handler AddDocumentHandler(S& documents, F& store, R& rows) {
  return [&documents, &store, &rows](http::Context& c) -> boost::asio::awaitable<HandlerResult> {
    auto form = http::ParseMultipart(c.Get("Content-Type"), c.Body());
    if (!form) co_return Failure(400, form.error());
    if (auto clean = image::RefuseNul(*form); !clean) co_return Failure(400, clean.error());
    auto place_id = image::FormID(*form, "place_id");
    if (!place_id) co_return Failure(400, place_id.error());
    auto thing_id = image::FormID(*form, "thing_id");
    if (!thing_id) co_return Failure(400, thing_id.error());
    // The two sides are equal when both ids are given or neither is: 3 and 5 are refused, as are 0
    // and 0, while 3 and 0 pass.
    if ((*place_id > 0) == (*thing_id > 0)) {
      co_return HttpError{400, "document: name one thing (thing_id) or one place (place_id)"};
    }
    const auto& parts = form->Files("files");
    if (parts.empty()) co_return HttpError{400, "document: no file was sent (field files)"};
    if (parts.size() > image::kMaxFiles) co_return Failure(400, image::TooManyFiles());

    // Each file under a hidden name until its row has committed; a failure removes them all.
    const std::string stamp = image::UploadStamp(std::chrono::system_clock::now());
    // Owns the staged files until they are published, so an early return lets go of all those
    // saved so far.
    std::vector<services::documents::Prepared<typename F::Staged>> prepared;
    std::uint64_t written = 0;
    for (const http::FilePart& part : parts) {
      // Added up before the save, so the file that crosses the limit is never written.
      written += part.data.size();
      if (written > image::kMaxBytes) {
        co_return HttpError{400, "document: the files of one upload may take at most 64 MiB"};
      }
      auto random = helpers::GenerateRandomString(10);
      if (!random) co_return ServerError(random.error());
      // The stamp is shared by the whole upload; the random part tells its files apart.
      std::string stem = std::string(repositories::kDocumentPrefix) + stamp + "_" + *random;
      auto saved = co_await documents.Save(store, part.data, std::move(stem));
      if (!saved) {
        // A kLimit error is down to the file that was sent, so it is the client's 400.
        const int status = saved.error().kind == base::ErrorKind::kLimit ? 400 : 500;
        co_return Failure(status, saved.error());
      }
      prepared.push_back(std::move(*saved));
    }

    // Begun once every file is saved, so the transaction spans the row inserts and not the slower
    // file work.
    auto tx = co_await rows.BeginTx(services::db::IsolationLevel::kReadCommitted);
    if (!tx) co_return ServerError(tx.error());
    std::vector<int64_t> ids;
    for (std::size_t i = 0; i < prepared.size(); ++i) {
      models::AddDocumentRequest add;
      if (*thing_id > 0) add.ThingID = *thing_id;
      if (*place_id > 0) add.PlaceID = *place_id;
      add.Title = DocumentTitle(*form, i, parts[i]);
      add.File = prepared[i].name;
      add.ContentType = std::string(prepared[i].kind.content_type);
      add.Size = static_cast<int64_t>(parts[i].data.size());
      add.Preview = prepared[i].preview;
      add.PreviewProblem = prepared[i].preview_problem;
      auto id = co_await rows.Add(std::move(add), &*tx);
      if (!id) {
        // No lookup of the thing or place comes before this: the foreign key is the check, and its
        // violation means the client named one that does not exist.
        if (!repositories::IsFKViolationError(id.error())) co_return ServerError(id.error());
        co_return HttpError{400, *thing_id > 0
                                     ? "document: there is no thing " + std::to_string(*thing_id)
                                     : "document: there is no place " + std::to_string(*place_id)};
      }
      ids.push_back(*id);
    }
    if (auto committed = co_await rows.CommitTx(&*tx); !committed) {
      co_return ServerError(committed.error());
    }
    // Had this come before the commit, a failed commit would leave published files that no row
    // names.
    for (auto& p : prepared) {
      if (auto published = p.staged.Publish(); !published) co_return ServerError(published.error());
    }
    std::vector<models::Document> stored;
    // Read back after the commit, in upload order, so the answer shows the rows as stored.
    for (const int64_t id : ids) {
      auto document = co_await rows.Get(id);
      if (!document) co_return ServerError(document.error());
      stored.push_back(std::move(*document));
    }
    helpers::ApplyLocation(c, stored);
    c.Json(dto::ToJsonText(mappers::ToDocumentsResponse(stored)));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::document
