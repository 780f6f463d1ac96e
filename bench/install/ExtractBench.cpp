// Times the unpacking of a release archive held in memory, as an installation does it, into a new folder.
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "support/Files.h"
#include "update/Extract.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s ARCHIVE.tar.gz NEW_FOLDER\n", argv[0]);
    return 2;
  }
  const std::string archive = trelmark::test_support::read_file(argv[1]);
  std::filesystem::create_directory(argv[2]);

  const auto start = std::chrono::steady_clock::now();
  auto result = trelmark::update::extract_archive(archive, argv[2]);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  if (!result) {
    std::fprintf(stderr, "extraction failed: %s\n", result.error().text.c_str());
    return 1;
  }
  std::printf("%.4f\n", elapsed.count());
  return 0;
}
