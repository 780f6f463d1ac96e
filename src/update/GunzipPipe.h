// Decodes an in-memory gzip stream on a thread of its own and hands the decoded bytes out in large blocks.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/Result.h"

namespace trelmark::update {

// Decoding runs ahead of the reader by a few blocks, so that inflating and writing files overlap on two cores.
class GunzipPipe {
 public:
  // `compressed` must outlive the pipe. Fails only when the decoding thread cannot be started.
  static Result<std::unique_ptr<GunzipPipe>> start(std::string_view compressed);
  ~GunzipPipe();
  GunzipPipe(const GunzipPipe&) = delete;
  GunzipPipe& operator=(const GunzipPipe&) = delete;

  // The next decoded block, valid until the following call; an empty block at the end of the stream.
  // A malformed stream fails here, after the blocks decoded before the fault.
  Result<std::span<const std::byte>> next();

 private:
  explicit GunzipPipe(std::string_view compressed);
  void decode();
  // Hands a filled block to the reader; false once the reader has gone.
  bool publish(std::size_t slot, std::size_t size);

  struct Block {
    std::vector<std::byte> bytes;
    std::size_t size = 0;
  };

  std::string_view compressed_;
  std::vector<Block> blocks_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t produced_ = 0;  // blocks published so far
  std::size_t consumed_ = 0;  // blocks handed to the reader so far (the last one is still in use)
  bool finished_ = false;
  std::optional<std::string> error_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace trelmark::update
