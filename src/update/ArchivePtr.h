// Ownership of libarchive read handles, and their error texts.
#pragma once

#include <archive.h>

#include <memory>
#include <string>

namespace trelmark::update {

struct ArchiveReadFree {
  void operator()(archive* handle) const { archive_read_free(handle); }
};
using ArchiveReadPtr = std::unique_ptr<archive, ArchiveReadFree>;

// The handle's last error text, or `fallback` when libarchive gave none.
inline std::string archive_message(archive* handle, const char* fallback) {
  const char* text = archive_error_string(handle);
  return text != nullptr ? text : fallback;
}

}  // namespace trelmark::update
