#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "internal/base/result.h"
#include "internal/repositories/document.h"

namespace cubbyhold::admin {

// What the document rows and the document files disagree on.
struct DocumentProblems {
  std::vector<std::string> orphans;  // document files no row names, previews included
  struct Missing {
    int64_t id;
    std::string file;
  };
  std::vector<Missing> missing;  // rows whose file is not there
};

// The document files (hidden names below the photograph directory) are listed before the rows
// are read, so a file whose row commits in between is not taken for an orphan; files younger
// than min_age seconds are not judged.
boost::asio::awaitable<base::Result<DocumentProblems>> FindDocumentProblems(
    repositories::DocumentRepository& documents, const std::string& public_dir, int64_t min_age);

// Prints the problems, one line each:
//   orphan document file /files/.document-NAME
//   missing document file /files/.document-NAME of document ID
void PrintDocumentProblems(const DocumentProblems& problems);

// Removes the orphan files and the rows whose file is missing, printing every change.
boost::asio::awaitable<base::Result<void>> RepairDocumentProblems(
    repositories::DocumentRepository& documents, const std::string& public_dir,
    const DocumentProblems& problems);

}  // namespace cubbyhold::admin
