// Whole-file reads and writes for tests and benchmarks.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace trelmark::test_support {

// The bytes of a file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Replaces the file with `text` and gives it the permission bits `mode`, creating its parent folders first.
void write_file(const std::filesystem::path& path, std::string_view text, mode_t mode = 0644);

}  // namespace trelmark::test_support
