// What every fuzz target shares: its entry point, and cutting one input into the several texts a reader takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

// Called by libFuzzer with each input, and by the corpus replay (ReplayMain.cpp) with each corpus file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace trelmark::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The text up to `separator` (all of it when there is none); `input` keeps what follows the separator.
inline std::string_view take_until(std::string_view& input, char separator) {
  auto end = input.find(separator);
  std::string_view part = input.substr(0, end);
  input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  return part;
}

// A broken property of the reader: reported the way a sanitizer reports, so that libFuzzer keeps the input.
[[noreturn]] inline void broken(const char* what) {
  std::fprintf(stderr, "fuzz target: %s\n", what);
  std::abort();
}

inline void expect(bool holds, const char* what) {
  if (!holds) broken(what);
}

}  // namespace trelmark::fuzz
