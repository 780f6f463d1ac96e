// Bytes from the operating system's random source.
#include "base/Random.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace trelmark {

bool random_bytes(void* out, std::size_t size) {
  auto* p = static_cast<unsigned char*>(out);
  while (size > 0) {
    std::size_t n = size < 256 ? size : 256;  // getentropy's limit per call
    if (getentropy(p, n) != 0) return false;
    p += n;
    size -= n;
  }
  return true;
}

std::uint32_t random_u32() {
  std::uint32_t value = 0;
  if (!random_bytes(&value, sizeof value)) {
    std::fputs("the operating system's random source failed\n", stderr);
    std::abort();
  }
  return value;
}

}  // namespace trelmark
