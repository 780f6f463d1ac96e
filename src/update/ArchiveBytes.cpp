// Anonymous mappings with transparent huge pages, grown with mremap.
#include "update/ArchiveBytes.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace trelmark::update {
namespace {

constexpr std::size_t kHugePage = 2u << 20;

// Rounds up to whole 2 MiB units: 1 byte gives 2 MiB, 2 MiB + 1 gives 4 MiB. The guard keeps the
// sum below from wrapping to a small size.
std::size_t round_up(std::size_t size) {
  if (size > SIZE_MAX - kHugePage) throw std::bad_alloc();
  return (size + kHugePage - 1) / kHugePage * kHugePage;
}

}  // namespace

ArchiveBytes::~ArchiveBytes() {
  if (data_) munmap(data_, capacity_);
}

ArchiveBytes::ArchiveBytes(ArchiveBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

ArchiveBytes& ArchiveBytes::operator=(ArchiveBytes&& other) noexcept {
  if (this != &other) {
    if (data_) munmap(data_, capacity_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

void ArchiveBytes::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  std::size_t rounded = round_up(capacity);
  // capacity_ has to be the exact mapped length, since mremap and munmap rely on it. A failed
  // mremap leaves the old mapping, and the members change only after success, so contents survive
  // the throw.
  void* grown = data_ ? mremap(data_, capacity_, rounded, MREMAP_MAYMOVE)
                      : mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (grown == MAP_FAILED) throw std::bad_alloc();
  madvise(grown, rounded, MADV_HUGEPAGE);  // only a hint; small pages work too
  data_ = static_cast<char*>(grown);
  capacity_ = rounded;
}

void ArchiveBytes::append(std::string_view bytes) {
  if (bytes.empty()) return;
  if (bytes.size() > capacity_ - size_) {
    // A full 2 MiB buffer that gets 16 KiB more grows to 4 MiB. The mapping may move, so `bytes`
    // must not point into this buffer.
    reserve(std::max(size_ + bytes.size(), capacity_ * 2));
  }
  std::memcpy(data_ + size_, bytes.data(), bytes.size());
  size_ += bytes.size();
}

}  // namespace trelmark::update
