// Bytes from the operating system's random source.
#pragma once

#include <cstddef>
#include <cstdint>

namespace trelmark {

// Fills `out` from getentropy(); false when the random source fails.
bool random_bytes(void* out, std::size_t size);

// A uniformly random 32-bit value; a failing random source is fatal (the process aborts).
std::uint32_t random_u32();

}  // namespace trelmark
