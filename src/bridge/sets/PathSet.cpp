// "path": the user's folders by code, and path text taken apart and put together.
#include "bridge/sets/PathSet.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bridge/Invocation.h"
#include "bridge/PageScripts.h"
#include "bridge/sets/PathAlgebra.h"
#include "platform/Platform.h"

namespace trelmark::bridge {
namespace {

Result<std::string> current_dir() {
  std::string buffer(4096, '\0');
  // ERANGE means that the buffer is too small, so it is doubled and the read tried again; other
  // errors end the loop with the system's message.
  while (!getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE) return fail("failed to read current dir: " + std::string(std::strerror(errno)));
    buffer.resize(buffer.size() * 2);
  }
  // `getcwd` writes a NUL-terminated text into a larger buffer; without this cut the string would
  // carry the padding zeros into the path.
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

Result<Json> resolve_directory(const Invocation& call) {
  auto code = call.arg<std::int64_t>("directory");
  if (!code) return std::unexpected(code.error());
  auto extra = call.optional_arg<std::string>("path");
  if (!extra) return std::unexpected(extra.error());
  // An unknown code leaves `which` empty, and it ends in the same "unknown path" failure as a
  // known folder the platform cannot give. Past that check `which` is known to hold a value, which
  // the resource test below relies on.
  auto which = platform::base_directory(*code);
  std::optional<std::string> folder;
  if (which) {
    // The lambda writes `folder` through a reference and the next lines read it, so this needs
    // `run_on_main` to return only after the lambda has finished.
    call.app().run_on_main([&] { folder = call.app().platform().directory(*which); });
  }
  if (!folder) return fail("unknown path");
  if (!*extra) return Json(*folder);
  // Resources are stored with their path made safe to unpack under the resource folder.
  std::string tail = *which == platform::BaseDirectory::Resource ? path::resource_relative(**extra) : **extra;
  if (tail.empty()) return Json(*folder);
  // An absolute tail replaces the folder altogether. A resource tail cannot take this way, as "/x"
  // has already become "_root_/x" and is joined below the folder.
  if (path::is_absolute(tail)) return Json(tail);
  return Json(path::join({*folder, tail}));
}

}  // namespace

std::optional<std::string_view> PathSet::page_script() const { return path_script(); }

bool PathSet::dispatch(Invocation& call) {
  const auto& command = call.command();
  // Two layers of answer: an empty optional means the command is not of this set and makes
  // `dispatch` return false with the call untouched, while a held `Result` is the outcome, good or
  // bad, that settles the call.
  auto answer = [&]() -> std::optional<Result<Json>> {
    if (command == "resolve_directory") return resolve_directory(call);
    if (command == "resolve" || command == "join") {
      auto paths = call.arg<std::vector<std::string>>("paths");
      if (!paths) return std::unexpected(paths.error());
      if (command == "join") return Json(path::join(*paths));
      // The working directory is read only for "resolve"; "join" has returned by now, so it works
      // on the text alone and may give a relative path.
      auto cwd = current_dir();
      if (!cwd) return std::unexpected(cwd.error());
      return Json(path::resolve(*cwd, *paths));
    }
    if (command != "normalize" && command != "dirname" && command != "extname" && command != "basename" &&
        command != "is_absolute") {
      return std::nullopt;
    }
    auto path = call.arg<std::string>("path");
    if (!path) return std::unexpected(path.error());
    if (command == "normalize") return Json(path::normalize(*path));
    if (command == "is_absolute") return Json(path::is_absolute(*path));
    if (command == "dirname") {
      auto parent = path::dirname(*path);
      if (!parent) return fail("path does not have a parent");
      return Json(*parent);
    }
    if (command == "extname") {
      auto extension = path::extname(*path);
      if (!extension) return fail("path does not have an extension");
      return Json(*extension);
    }
    // Only "basename" gets this far, the other commands having returned above. The outer `Result`
    // tells of a value that does not decode, the inner optional of a missing one.
    auto ext = call.optional_arg<std::string>("ext");
    if (!ext) return std::unexpected(ext.error());
    auto name = path::basename(*path);
    if (!name) return fail("path does not have a basename");
    // The suffix is compared as plain text, dot included: "a.txt" with ".txt" gives "a", but with
    // "txt" it gives "a.". The `ends_with` test also keeps the subtraction from going below zero.
    if (*ext && !(*ext)->empty() && name->ends_with(**ext)) name->resize(name->size() - (*ext)->size());
    return Json(*name);
  }();
  if (!answer) return false;
  if (*answer) {
    call.resolve(**answer);
  } else {
    call.reject(answer->error().text);
  }
  return true;
}

}  // namespace trelmark::bridge
