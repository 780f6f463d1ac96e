// A test suite that shares one running test site: started once for the suite, its transcript added to a failing
// test, the application closed after each test. Each test program defines SITE_DIR.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <string>

#include "SiteSession.h"

namespace trelmark::testing {

class SiteSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    try {
      site_ = std::make_unique<SiteSession>(SITE_DIR);
    } catch (const std::exception& failure) {
      site_failure_ = failure.what();
    }
  }
  static void TearDownTestSuite() { site_.reset(); }
  void SetUp() override { ASSERT_TRUE(site_) << "the test site did not start: " << site_failure_; }
  void TearDown() override {
    if (!site_) return;
    if (HasFailure()) ADD_FAILURE() << site_->transcript();
    site_->close();
  }
  static SiteSession& site() { return *site_; }

 private:
  inline static std::unique_ptr<SiteSession> site_;
  inline static std::string site_failure_;
};

}  // namespace trelmark::testing
