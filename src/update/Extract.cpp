// Reads the tar stream from the gzip decoding thread and hands each entry to the bundle writer.
#include "update/Extract.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>

#include <cerrno>
#include <optional>
#include <string>

#include "update/ArchivePtr.h"
#include "update/BundleWriter.h"
#include "update/GunzipPipe.h"
#include "update/IoError.h"

namespace trelmark::update {
namespace {

struct TarSource {
  GunzipPipe* pipe = nullptr;
  std::optional<std::string> gzip_error;  // the decoder's own message beats the tar reader's "truncated"
};

la_ssize_t read_decoded(archive* reader, void* client, const void** buffer) {
  auto* source = static_cast<TarSource*>(client);
  try {
    auto block = source->pipe->next();
    if (!block) {
      source->gzip_error = block.error().text;
      archive_set_error(reader, EIO, "%s", source->gzip_error->c_str());
      return -1;
    }
    *buffer = block->data();
    return static_cast<la_ssize_t>(block->size());
  } catch (...) {
    archive_set_error(reader, ENOMEM, "Out of memory");
    return -1;
  }
}

}  // namespace

Result<void> extract_archive(std::string_view archive, const std::filesystem::path& destination) {
  UniqueFd root(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root) return io_failure(errno);
  auto pipe = GunzipPipe::start(archive);
  if (!pipe) return io_failure(pipe.error().text);
  TarSource source{pipe->get(), std::nullopt};
  ArchiveReadPtr reader(archive_read_new());
  if (!reader) return io_failure(ENOMEM);
  auto stream_failure = [&] {
    return io_failure(source.gzip_error.value_or(archive_message(reader.get(), "Unreadable tar stream")));
  };
  // The tar reader understands ustar with the GNU and pax extensions; gzip is undone by the pipe.
  archive_read_support_format_tar(reader.get());
  if (archive_read_open(reader.get(), &source, nullptr, read_decoded, nullptr) != ARCHIVE_OK) return stream_failure();

  BundleWriter writer(std::move(root));
  for (;;) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN) return stream_failure();
    if (auto written = writer.write(reader.get(), entry); !written) {
      return source.gzip_error ? stream_failure() : written;
    }
  }
  return writer.finish();
}

}  // namespace trelmark::update
