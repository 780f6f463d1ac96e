// Starting the application again: which program to start, and the start itself.
#include "lib/Restart.h"

#include <spawn.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "base/InfoPlist.h"

extern char** environ;

namespace trelmark {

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
