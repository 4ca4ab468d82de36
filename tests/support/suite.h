#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/pg.h"
#include "tests/support/seed.h"
#include "tests/support/server.h"

namespace cubbyhold::testing {

// Empties every table but the record of applied migrations, as the schema lists them, so a
// table added later is emptied too. Identities start again at 1.
void EmptyTables(const ScratchDatabase& db);

// The end-to-end fixture most suites share: one scratch database and one server binary on it for
// the whole suite, and empty tables before every test. A suite that needs other settings
// declares (publicly) `static void Configure(ServerConfig&)`; one whose tests all read the same
// rows and change none declares `static void Seed()`, written once when the server is up, and
// `static constexpr bool kEmptyBeforeEach = false`; one that needs more before each test
// overrides SetUp and calls ServerSuite::SetUp first.
template <class Suite>
class ServerSuite : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    db_ = CreateScratchDatabase();
    ServerConfig config = DefaultConfig(db_->settings());
    Suite::Configure(config);
    server_ = std::make_unique<ServerProcess>(std::move(config));
    Suite::Seed();
  }
  static void TearDownTestSuite() {
    server_.reset();
    db_.reset();
  }

 protected:
  static void Configure(ServerConfig&) {}
  static void Seed() {}
  static constexpr bool kEmptyBeforeEach = true;

  void SetUp() override {
    ASSERT_TRUE(server_->Running()) << server_->Stderr();
    if (Suite::kEmptyBeforeEach) EmptyTables(*db_);
  }

  // The suite's database and seed rows (see pg.h and seed.h), callable without naming db_.
  static std::string One(std::string_view sql, std::vector<SqlValue> params = {}) {
    return db_->One(sql, std::move(params));
  }
  static int Count(std::string_view sql, std::vector<SqlValue> params = {}) {
    return db_->Count(sql, std::move(params));
  }
  static std::string MakePlace(const std::string& title, std::optional<std::string> parent = {}) {
    return testing::MakePlace(*db_, title, std::move(parent));
  }
  static std::string MakeThing(const std::string& place, const std::string& title,
                               const std::string& description = "") {
    return testing::MakeThing(*db_, place, title, description);
  }
  static std::string MakeTag(const std::string& title, const std::string& style = "red") {
    return testing::MakeTag(*db_, title, style);
  }
  // Attaches the tag to the thing.
  static void Attach(const std::string& thing, const std::string& tag) {
    testing::AttachTag(*db_, thing, tag);
  }
  // Where a photograph's address (/files/...) is in the server's public directory.
  static std::filesystem::path File(const std::string& image) {
    return server_->public_dir() / std::filesystem::path(image).relative_path();
  }

  static inline std::unique_ptr<ScratchDatabase> db_;
  static inline std::unique_ptr<ServerProcess> server_;
};

}  // namespace cubbyhold::testing
