// Starting the application again: which program to start, and the start itself.
#include "lib/Restart.h"

#include <plist/plist.h>
#include <spawn.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

extern char** environ;

namespace trelmark {
namespace {

// The CFBundleExecutable string of an Info.plist (XML or binary), or empty.
std::string bundle_executable(const std::filesystem::path& info_plist) {
  std::ifstream in(info_plist, std::ios::binary);
  if (!in) return {};
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  if (!root) return {};
  std::unique_ptr<void, decltype(&plist_free)> owner(root, plist_free);
  if (plist_get_node_type(root) != PLIST_DICT) return {};
  plist_t node = plist_dict_get_item(root, "CFBundleExecutable");
  if (!node || plist_get_node_type(node) != PLIST_STRING) return {};
  // A binary property list may hold a NUL inside a string, which the copying getter does not accept (it stops
  // the process); this one hands the string over as far as its first NUL.
  std::uint64_t length = 0;
  const char* value = plist_get_string_ptr(node, &length);
  return value ? std::string(value, length) : std::string();
}

}  // namespace

std::filesystem::path restart_program(const std::filesystem::path& executable) {
  auto macos = executable.parent_path();
  auto contents = macos.parent_path();
  if (macos.filename() != "MacOS" || contents.filename() != "Contents") return executable;
  auto name = bundle_executable(contents / "Info.plist");
  // A name that is not a plain file name would leave the bundle's MacOS folder; keep the running program then.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return executable;
  return macos / name;
}

std::string spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  std::string program_text = program.string();
  argv.push_back(program_text.data());
  std::vector<std::string> copies = arguments;
  for (auto& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program_text.c_str(), nullptr, nullptr, argv.data(), environ);
  return rc == 0 ? std::string() : std::string(std::strerror(rc));
}

}  // namespace trelmark
