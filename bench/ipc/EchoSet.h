// The benchmark-only command set "bench": a small echo for round trips and byte sinks and sources for payload
// throughput, answered at once on the main thread, as the bare program answers; for the soak, an echo answered
// from the task pool and a channel stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/Result.h"
#include "bridge/AccessAuthority.h"
#include "bridge/CommandSet.h"

namespace trelmark::bench {

// Byte k is 7k mod 256 (every byte value occurs); the page checks the bytes it gets by the same rule.
std::string pattern_bytes(std::size_t size);

// The channel message that `stream` sends as number `n`: JSON text or raw bytes of a size just under, at or over
// the limits of direct evaluation (8192 bytes of JSON, 1024 raw), or small. JSON text is the string
// "<n>:xxx…"; raw bytes are n as 4 bytes little-endian, then byte k = (n + k) mod 256. The page checks each
// message by the same rule.
struct StreamMessage {
  bool raw;
  std::size_t size;
};
StreamMessage stream_message(std::uint64_t n);

// Commands:
//   echo       any JSON arguments (or bytes) → the same value (or bytes)
//   echo_pool  the same, answered later from a pool thread
//   sink       bytes (raw, or a JSON array of numbers on the message transport) → their count
//   source     {size} → pattern_bytes(size) as a raw result
//   stream     {channel, first, count} → from a pool thread, sends messages first … first+count-1 over the
//              channel, lets it go (the end marker) and answers with count
class EchoSet final : public bridge::CommandSet {
 public:
  std::string_view name() const override { return "bench"; }
  bool dispatch(bridge::Invocation& call) override;
};

// The test build's authority with the bench set's commands granted to the site like the built-in defaults.
Result<std::shared_ptr<bridge::AccessAuthority>> echo_authority();

}  // namespace trelmark::bench
