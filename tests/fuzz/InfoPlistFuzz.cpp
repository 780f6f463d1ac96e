// The Info.plist reader of a restart, on the file's bytes (XML or binary) in a scratch bundle: the program it
// chooses stays in the bundle's MacOS folder.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "FuzzInput.h"
#include "lib/Restart.h"

namespace fs = std::filesystem;

namespace {

struct ScratchBundle {
  fs::path root;
  fs::path macos;
  fs::path executable;
  fs::path info_plist;

  ScratchBundle() {
    std::string pattern = (fs::temp_directory_path() / "trelmark-fuzz-plist-XXXXXX").string();
    if (!mkdtemp(pattern.data())) trelmark::fuzz::broken("no scratch folder");
    root = pattern;
    macos = root / "App.app" / "Contents" / "MacOS";
    fs::create_directories(macos);
    executable = macos / "app";
    info_plist = root / "App.app" / "Contents" / "Info.plist";
  }
  ~ScratchBundle() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ScratchBundle bundle;
  {
    std::ofstream out(bundle.info_plist, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const fs::path program = trelmark::restart_program(bundle.executable);
  trelmark::fuzz::expect(program.parent_path() == bundle.macos, "a restart program outside the MacOS folder");
  trelmark::fuzz::expect(program.filename() != "." && program.filename() != "..", "a restart program that is a folder");
  return 0;
}
