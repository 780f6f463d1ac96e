// The benchmark-only command set "bench": a small echo for round trips and byte sinks and sources for payload
// throughput, answered at once on the main thread, as the bare program answers.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "base/Result.h"
#include "bridge/AccessAuthority.h"
#include "bridge/CommandSet.h"

namespace trelmark::bench {

// Byte k is 7k mod 256 (every byte value occurs); the page checks the bytes it gets by the same rule.
std::string pattern_bytes(std::size_t size);

// Commands:
//   echo    any JSON arguments (or bytes) → the same value (or bytes)
//   sink    bytes (raw, or a JSON array of numbers on the message transport) → their count
//   source  {size} → pattern_bytes(size) as a raw result
class EchoSet final : public bridge::CommandSet {
 public:
  std::string_view name() const override { return "bench"; }
  bool dispatch(bridge::Invocation& call) override;
};

// The test build's authority with the bench set's commands granted to the site like the built-in defaults.
Result<std::shared_ptr<bridge::AccessAuthority>> echo_authority();

}  // namespace trelmark::bench
