#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/pg.h"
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

  static inline std::unique_ptr<ScratchDatabase> db_;
  static inline std::unique_ptr<ServerProcess> server_;
};

}  // namespace cubbyhold::testing
