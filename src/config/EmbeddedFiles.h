// The files built into the program (the placeholder page), stored compressed and decompressed on request.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelmark::config {

class EmbeddedFiles {
 public:
  virtual ~EmbeddedFiles() = default;
  // The plain bytes of the file under `key` (a path beginning with "/"), freshly decompressed.
  virtual std::optional<std::string> get(std::string_view key) const = 0;
  // Every key with its plain bytes.
  virtual void iterate(const std::function<void(std::string_view key, const std::string& bytes)>& visit) const = 0;
  // Content-security-policy hashes of a page; none are configured.
  virtual std::vector<std::string> csp_hashes(std::string_view key) const = 0;
};

}  // namespace trelmark::config
