// The program's embedded-file table: each file Brotli-compressed at build time.
#include "config/CompiledAssets.h"

#include <brotli/decode.h>

#include <array>
#include <cstdlib>
#include <memory>

namespace trelmark::embedded {
// Serves the files built into the program. A fixed table links each key to its compressed bytes,
// and the asset class decompresses an entry anew each time it is asked for, keeping no cache or
// other state.
extern const std::string_view index_html_br;
}

namespace trelmark::config {
namespace {

struct Entry {
  std::string_view key;
  // Points at the view instead of copying it, so the table does not depend on which source file is
  // initialized first.
  const std::string_view* compressed;
};

const std::array<Entry, 1> kEntries{{{"/index.html", &embedded::index_html_br}}};

std::string decompress(const Entry& entry) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  std::string out;
  auto next_in = reinterpret_cast<const uint8_t*>(entry.compressed->data());
  std::size_t avail_in = entry.compressed->size();
  // This starting value gets the loop going; if no decoder could be created it also remains, and
  // the check at the end aborts.
  BrotliDecoderResult status = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (decoder && status == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    // With no output buffer offered, the decoder keeps its output inside until it is taken below.
    std::size_t avail_out = 0;
    status = BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in, &avail_out, nullptr, nullptr);
    std::size_t size = 0;
    const uint8_t* chunk = BrotliDecoderTakeOutput(decoder.get(), &size);
    out.append(reinterpret_cast<const char*>(chunk), size);
  }
  // The table is made by our build from our own files: a stream that does not decode is a build fault.
  if (status != BROTLI_DECODER_RESULT_SUCCESS) std::abort();
  return out;
}

class CompiledAssets final : public EmbeddedFiles {
 public:
  // Keys match exactly, leading slash included: "index.html" finds nothing.
  std::optional<std::string> get(std::string_view key) const override {
    for (const auto& entry : kEntries) {
      if (entry.key == key) return decompress(entry);
    }
    return std::nullopt;
  }

  void iterate(const std::function<void(std::string_view, const std::string&)>& visit) const override {
    for (const auto& entry : kEntries) visit(entry.key, decompress(entry));
  }

  std::vector<std::string> csp_hashes(std::string_view) const override { return {}; }
};

}  // namespace

std::unique_ptr<EmbeddedFiles> make_compiled_assets() { return std::make_unique<CompiledAssets>(); }

}  // namespace trelmark::config
