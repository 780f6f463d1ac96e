// Loading the Web Platform Tests JSON data as the browser harness sees it, and tallying its cases.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace trelmark::url::test {

// Reads TRELMARK_CONFORMANCE/<name>. Escaped lone surrogates become U+FFFD, as the harness's
// conversion to scalar value strings does.
nlohmann::json load_wpt(std::string_view name);

// Counts passes and failures of one data file and keeps the first failures' descriptions.
class Tally {
 public:
  void pass() { ++passed_; }
  void fail(std::string description);
  // Prints "<file>: N passed, M failed" and then the kept failures.
  void report(std::string_view file) const;
  int failed() const { return failed_; }

 private:
  int passed_ = 0;
  int failed_ = 0;
  std::vector<std::string> failures_;
};

}  // namespace trelmark::url::test
