// The process-wide diagnostic log: debug and error records, written to standard error only when asked for.
#include "base/DiagnosticLog.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace trelmark::diag {
namespace {

// "2026-01-31T12:00:00.123Z": the record's time in UTC, to the millisecond.
std::string utc_now() {
  using namespace std::chrono;
  auto now = floor<milliseconds>(system_clock::now());
  std::time_t seconds = system_clock::to_time_t(floor<std::chrono::seconds>(now));
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[40];
  std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  std::snprintf(text + length, sizeof text - length, ".%03dZ",
                static_cast<int>((now.time_since_epoch() % std::chrono::seconds(1)).count()));
  return text;
}

Sink configured_sink() {
  static const Sink sink = sink_for(std::getenv("TRELMARK_LOG"));
  return sink;
}

}  // namespace

Sink sink_for(const char* setting) {
  if (!setting) return Sink::None;
  std::string_view value = setting;
  if (value == "debug") return Sink::Everything;
  if (value == "error") return Sink::Errors;
  return Sink::None;
}

bool enabled(Level level) {
  Sink sink = configured_sink();
  return sink == Sink::Everything || (sink == Sink::Errors && level == Level::Error);
}

std::string escape_controls(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\\': out += "\\\\"; continue;
      default: break;
    }
    if (byte < 0x20 || byte == 0x7f) {
      out += "\\x";
      out += hex[byte >> 4];
      out += hex[byte & 0xf];
    } else {
      out += c;
    }
  }
  return out;
}

void record(Level level, std::string_view text) noexcept {
  if (!enabled(level)) return;
  try {
    std::string line = utc_now();
    line += level == Level::Error ? " ERROR " : " DEBUG ";
    line += escape_controls(text);
    line += '\n';
    // One write per record, so records from several threads do not interleave within a line.
    for (std::string_view rest = line; !rest.empty();) {
      ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
      if (written <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
  } catch (...) {
    // Out of memory while formatting: the record is lost, the caller goes on.
  }
}

}  // namespace trelmark::diag
