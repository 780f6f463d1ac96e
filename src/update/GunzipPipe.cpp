// Runs gzip decoding ahead of the tar reader on its own thread.
#include "update/GunzipPipe.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstring>
#include <system_error>

#include "update/ArchivePtr.h"

namespace trelmark::update {
namespace {

// Large blocks keep the reader's per-call overhead negligible; four of them bound the memory ahead of it.
constexpr std::size_t kBlockSize = std::size_t{1} << 20;
constexpr std::size_t kBlockCount = 4;

constexpr const char* kUnreadable = "Unreadable gzip stream";

}  // namespace

GunzipPipe::GunzipPipe(std::string_view compressed) : compressed_(compressed), blocks_(kBlockCount) {
  for (Block& block : blocks_) block.bytes.resize(kBlockSize);
}

Result<std::unique_ptr<GunzipPipe>> GunzipPipe::start(std::string_view compressed) {
  std::unique_ptr<GunzipPipe> pipe(new GunzipPipe(compressed));
  try {
    pipe->thread_ = std::thread([raw = pipe.get()] { raw->decode(); });
  } catch (const std::system_error& error) {
    return fail(error.code().message());
  }
  return pipe;
}

GunzipPipe::~GunzipPipe() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

Result<std::span<const std::byte>> GunzipPipe::next() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return produced_ > consumed_ || finished_; });
  if (produced_ > consumed_) {
    // Taking this block releases the previous one, whose slot the decoder may now refill.
    const Block& block = blocks_[consumed_ % kBlockCount];
    ++consumed_;
    changed_.notify_all();
    return std::span<const std::byte>(block.bytes.data(), block.size);
  }
  if (error_) return fail(*error_);
  return std::span<const std::byte>();
}

bool GunzipPipe::publish(std::size_t slot, std::size_t size) {
  std::unique_lock lock(mutex_);
  blocks_[slot].size = size;
  ++produced_;
  changed_.notify_all();
  // The next slot is free once fewer than all blocks are published or held by the reader.
  changed_.wait(lock, [this] { return stopping_ || produced_ - consumed_ + 1 < kBlockCount; });
  return !stopping_;
}

void GunzipPipe::decode() {
  auto end_with = [this](std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    finished_ = true;
    error_ = std::move(error);
    changed_.notify_all();
  };
  ArchiveReadPtr reader(archive_read_new());
  if (!reader) return end_with("Out of memory");
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_raw(reader.get());
  if (archive_read_open_memory(reader.get(), compressed_.data(), compressed_.size()) != ARCHIVE_OK) {
    return end_with(archive_message(reader.get(), kUnreadable));
  }
  if (archive_filter_code(reader.get(), 0) != ARCHIVE_FILTER_GZIP) return end_with("Not a gzip stream");
  archive_entry* entry = nullptr;
  if (archive_read_next_header(reader.get(), &entry) != ARCHIVE_OK) {
    return end_with(archive_message(reader.get(), kUnreadable));
  }

  // Decoded pieces are gathered into whole blocks; a fault ends the stream after what was decoded before it.
  std::size_t slot = 0;
  std::size_t filled = 0;
  for (;;) {
    const void* piece = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int status = archive_read_data_block(reader.get(), &piece, &size, &offset);
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
      if (filled > 0 && !publish(slot, filled)) return;
      return end_with(status == ARCHIVE_EOF ? std::nullopt : std::optional(archive_message(reader.get(), kUnreadable)));
    }
    const auto* bytes = static_cast<const std::byte*>(piece);
    while (size > 0) {
      std::vector<std::byte>& block = blocks_[slot].bytes;
      const std::size_t taken = std::min(size, block.size() - filled);
      std::memcpy(block.data() + filled, bytes, taken);
      filled += taken;
      bytes += taken;
      size -= taken;
      if (filled == block.size()) {
        if (!publish(slot, filled)) return;
        slot = (slot + 1) % kBlockCount;
        filled = 0;
      }
    }
  }
}

}  // namespace trelmark::update
