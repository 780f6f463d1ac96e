// Unpacking a release archive into a scratch folder. An input that is not gzip already is taken as the tar
// stream and gzip-compressed here, so that the fuzzer reaches the tar reader and the bundle writer, not only
// the gzip decoder. Nothing may land beside the destination folder, nor beside the folder that holds it.
#include <archive.h>
#include <archive_entry.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "FuzzInput.h"
#include "update/Extract.h"
#include "update/RemoveTree.h"

namespace fs = std::filesystem;
using namespace trelmark;

namespace {

struct ScratchRoot {
  fs::path root;
  fs::path parent;
  fs::path destination;

  ScratchRoot() {
    std::string pattern = (fs::temp_directory_path() / "trelmark-fuzz-extract-XXXXXX").string();
    if (!mkdtemp(pattern.data())) fuzz::broken("no scratch folder");
    root = pattern;
    parent = root / "updates";
    destination = parent / "bundle";
    fs::create_directory(parent);
  }
  ~ScratchRoot() { update::remove_tree(root); }
};

std::string gzip(std::string_view bytes) {
  std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), archive_write_free);
  archive_write_add_filter_gzip(writer.get());
  archive_write_set_format_raw(writer.get());
  archive_write_set_bytes_in_last_block(writer.get(), 1);
  std::string out(bytes.size() + bytes.size() / 8 + 65536, '\0');
  std::size_t used = 0;
  if (archive_write_open_memory(writer.get(), out.data(), out.size(), &used) != ARCHIVE_OK) fuzz::broken("gzip open");
  std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
  archive_entry_set_filetype(entry.get(), AE_IFREG);
  if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK) fuzz::broken("gzip header");
  if (!bytes.empty() && archive_write_data(writer.get(), bytes.data(), bytes.size()) < 0) fuzz::broken("gzip data");
  if (archive_write_close(writer.get()) != ARCHIVE_OK) fuzz::broken("gzip close");
  out.resize(used);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ScratchRoot scratch;
  const std::string_view input = fuzz::as_text(data, size);
  const bool gzipped = input.starts_with("\x1f\x8b");
  const std::string compressed = gzipped ? std::string(input) : gzip(input);

  fs::create_directory(scratch.destination);
  (void)update::extract_archive(compressed, scratch.destination);
  for (const auto& entry : fs::directory_iterator(scratch.root)) {
    fuzz::expect(entry.path() == scratch.parent, "an entry unpacked two levels above the destination folder");
  }
  for (const auto& entry : fs::directory_iterator(scratch.parent)) {
    fuzz::expect(entry.path() == scratch.destination, "an entry unpacked beside the destination folder");
  }
  fuzz::expect(update::remove_tree(scratch.destination) == 0, "the unpacked folder cannot be removed");
  return 0;
}
