// The web content processes below this process, found and ended before this process ends or hands over.
#include "platform/gtk/WebProcessesGtk.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>

namespace trelmark::platform::gtk {
namespace {

// The kernel keeps 15 characters of a program's name.
constexpr std::string_view kWebProcessName = "WebKitWebProces";

struct ProcessEntry {
  pid_t parent = 0;
  char state = '?';
  std::string name;
};

// `/proc/PID/stat`: "PID (NAME) STATE PPID ..."; the name may hold spaces and parentheses, so it ends at the last ')'.
std::optional<ProcessEntry> read_entry(pid_t pid) {
  // A process can end between being listed and being read; the read then fails and the caller gets
  // no entry.
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  auto open = line.find('(');
  auto close = line.rfind(')');
  // In "42 (WebKitWebProces) S 7 0" the state stands two characters after the ')' and the parent's
  // id four after it, so the line must reach at least that far.
  if (open == std::string::npos || close == std::string::npos || close + 4 >= line.size()) return std::nullopt;
  ProcessEntry entry;
  entry.name = line.substr(open + 1, close - open - 1);
  entry.state = line[close + 2];
  const char* first = line.data() + close + 4;
  const char* last = line.data() + line.size();
  if (std::from_chars(first, last, entry.parent).ec != std::errc()) return std::nullopt;
  return entry;
}

bool alive(pid_t pid) {
  auto entry = read_entry(pid);
  // A zombie has already ended and merely waits for its parent to collect it, so it counts as
  // gone.
  return entry && entry->state != 'Z' && entry->state != 'X';
}

}  // namespace

std::vector<pid_t> web_content_processes() {
  std::map<pid_t, ProcessEntry> table;
  std::error_code error;
  for (const auto& dir : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = dir.path().filename().string();
    pid_t pid = 0;
    // Entries of /proc that do not start with a number are not processes.
    if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc()) continue;
    if (auto entry = read_entry(pid)) table.emplace(pid, std::move(*entry));
  }
  std::vector<pid_t> below{getpid()};
  std::vector<pid_t> found;
  // `below` grows while it is walked, so children of children are found as well, whatever the
  // processes in between are called. The index stays valid when push_back moves the storage; an
  // iterator would not.
  for (std::size_t i = 0; i < below.size(); ++i) {
    for (const auto& [pid, entry] : table) {
      if (entry.parent != below[i]) continue;
      below.push_back(pid);
      if (entry.name == kWebProcessName && entry.state != 'Z') found.push_back(pid);
    }
  }
  return found;
}

bool kill_and_wait(const std::vector<pid_t>& pids, std::chrono::milliseconds limit) {
  for (pid_t pid : pids) kill(pid, SIGKILL);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Polls /proc because waitpid works for direct children only, and these may sit deeper. An
    // empty list returns true at once, and even a zero limit gets one check.
    if (std::none_of(pids.begin(), pids.end(), alive)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace trelmark::platform::gtk
