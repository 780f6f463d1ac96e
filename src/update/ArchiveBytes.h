// The downloaded archive: one growing byte buffer in its own memory mapping, grown without copying.
#pragma once

#include <cstddef>
#include <string_view>

namespace trelmark::update {

// Archives are tens of megabytes; faulting them in page by page costs more than receiving them. The buffer
// asks for huge pages and grows by remapping, so appended bytes are never copied again. Move-only.
class ArchiveBytes {
 public:
  ArchiveBytes() = default;
  ~ArchiveBytes();
  ArchiveBytes(ArchiveBytes&& other) noexcept;
  ArchiveBytes& operator=(ArchiveBytes&& other) noexcept;
  ArchiveBytes(const ArchiveBytes&) = delete;
  ArchiveBytes& operator=(const ArchiveBytes&) = delete;

  // Throws std::bad_alloc when the memory cannot be had, like any allocation.
  void reserve(std::size_t capacity);
  void append(std::string_view bytes);

  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view view() const { return {data_, size_}; }
  operator std::string_view() const { return view(); }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace trelmark::update
