// Ownership of libarchive read handles.
#pragma once

#include <archive.h>

#include <memory>

namespace trelmark::update {

struct ArchiveReadFree {
  void operator()(archive* handle) const { archive_read_free(handle); }
};
using ArchiveReadPtr = std::unique_ptr<archive, ArchiveReadFree>;

}  // namespace trelmark::update
