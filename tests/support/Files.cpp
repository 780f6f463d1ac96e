// Whole-file reads and writes for tests and benchmarks.
#include "support/Files.h"

#include <fstream>
#include <sstream>

namespace trelmark::test_support {

namespace fs = std::filesystem;

// Moves whole files through standard streams in binary mode, so bytes pass unchanged.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return std::move(out).str();
}

void write_file(const fs::path& path, std::string_view text, mode_t mode) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  // Set explicitly after writing, so the mode also applies to a file that already existed and the
  // umask does not narrow it.
  fs::permissions(path, static_cast<fs::perms>(mode));
}

}  // namespace trelmark::test_support
