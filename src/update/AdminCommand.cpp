// Quoting for the one shell command the installer hands to the administrator prompt.
#include "update/AdminCommand.h"

namespace trelmark::update {
namespace {

std::string operand(const std::filesystem::path& path) {
  const std::string& text = path.native();
  return shell_quote(text.starts_with('-') ? "./" + text : text);
}

}  // namespace

std::string shell_quote(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

std::string admin_replace_command(const std::filesystem::path& extracted, const std::filesystem::path& install_path) {
  const std::string target = operand(install_path);
  return "rm -rf " + target + " && mv -f " + operand(extracted) + " " + target;
}

}  // namespace trelmark::update
