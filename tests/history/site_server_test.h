// A test suite's private PostgreSQL server, started once for the suite,
// and a fresh database of it for each test (skipped, with the reason, where
// no server can start).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/private_postgres.h"

namespace tallytest {

class SiteServerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server_ = new PrivatePostgres(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        TALLY_SKIP_WITHOUT_POSTGRES(*server_);
        site_ = server_->FreshDatabase();
        ASSERT_FALSE(site_.empty()) << server_->why();
    }
    // The first column of the first row the test's database gives.
    std::string Query(const std::string& sql) { return server_->Query(site_, sql); }

    static inline PrivatePostgres* server_ = nullptr;
    std::string site_;  // the test's database
};

}  // namespace tallytest
