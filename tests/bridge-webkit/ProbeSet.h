// A test-only command set "probe" for pages under test: large payloads in both directions and channel streams,
// answered from the task pool.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "base/Result.h"
#include "bridge/AccessAuthority.h"
#include "bridge/CommandSet.h"

namespace trelmark::testing {

// The deterministic payloads that the page and the probe both build. Text repeats a 64-byte UTF-8 unit full of
// characters that need escaping in JSON and in script literals; `size` (in bytes) is a multiple of 64.
std::string probe_text(std::size_t size);
// Byte k is (7k + seed) mod 256, so every byte value occurs.
std::string probe_bytes(std::size_t size, unsigned seed = 0);

// Commands; echo answers at once on the main thread, the others from the task pool:
//   echo     answers with its payload as it came (JSON, or raw bytes)
//   check    {value: text} or a bytes payload (raw, or a JSON array of numbers) → {kind, size, intact}, where
//            intact tells whether it equals probe_text / probe_bytes of its size
//   generate {kind: "text" | "bytes" | "object", size} → probe_text(size) as a JSON string, probe_bytes(size) as
//            a raw result, or {"text": probe_text(size)}
//   stream   {channel, messages: [{kind: "json" | "raw", size}]} → sends message i over the channel: JSON text of
//            exactly `size` bytes (a string of the letter 'a' + i mod 26), or probe_bytes(size, i); then lets
//            the channel go (the end marker) and answers with the number of messages
//   emit     {event, payload, answerFirst?} → a native emission of the event to every listener, before the answer
//            (after it with answerFirst true)
//   forget   → nothing: the call is let go unanswered on the pool thread
//   request_close → asks to close the caller's window, as its close button would (answered at once)
//   resident → the application's resident memory in KiB (answered at once)
class ProbeSet final : public bridge::CommandSet {
 public:
  std::string_view name() const override { return "probe"; }
  bool dispatch(bridge::Invocation& call) override;
};

// The build's authority, with the probe's commands granted to the site like the built-in defaults.
Result<std::shared_ptr<bridge::AccessAuthority>> probe_authority();

}  // namespace trelmark::testing
