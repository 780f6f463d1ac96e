// The extra request headers of update requests: validated names and values, kept in order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/Result.h"

namespace trelmark::update {

struct HttpHeader {
  std::string name;  // lower case, as HTTP header names are compared without regard to case
  std::string value;

  friend bool operator==(const HttpHeader&, const HttpHeader&) = default;
};

class HttpHeaders {
 public:
  // Sets `name` to `value`, replacing every earlier header of that name. Fails with BadHeaderName or
  // BadHeaderValue (update/UpdateError.h) and then changes nothing.
  Result<void> insert(std::string_view name, std::string_view value);
  // Adds a header even when one of that name is already present (both are sent).
  Result<void> append(std::string_view name, std::string_view value);

  // Whether a header of this name is present, compared without regard to case.
  bool contains(std::string_view name) const;
  const std::vector<HttpHeader>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }

  friend bool operator==(const HttpHeaders&, const HttpHeaders&) = default;

 private:
  std::vector<HttpHeader> entries_;
};

}  // namespace trelmark::update
