// Shared pieces of the update tests: real minisign signatures, update contexts pointed at the test server.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "UpdateServer.h"
#include "support/TempDir.h"
#include "update/UpdateClient.h"

namespace trelmark::update::testing {

using test_support::TempDir;

// base64 of the minisign signature file of `data`, made by the minisign tool with the test key
// (tests/fixtures/minisign/test-only.key), prehashed unless `legacy`.
std::string sign(std::string_view data, bool legacy = false);

// base64 of the test public-key file, as the test build compiles it in.
std::string test_pubkey();

// The running version 0.1.0 unless given, these endpoints, the test key, and an executable inside a bundle.
UpdaterContext context_for(const std::vector<std::string>& endpoints, std::string_view current_version = "0.1.0");

// A manifest in dynamic form.
std::string dynamic_manifest(std::string_view version, std::string_view url, std::string_view signature = "c2ln");

// A suite sharing one loopback update server, emptied of routes and recorded requests before each test.
class ServerSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new trelmark::test::UpdateServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { server().reset(); }
  static trelmark::test::UpdateServer& server() { return *server_; }

 private:
  static inline trelmark::test::UpdateServer* server_ = nullptr;
};

}  // namespace trelmark::update::testing
