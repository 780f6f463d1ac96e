// The shell command that replaces the bundle with administrator rights, built so that paths stay data.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace trelmark::update {

// `text` as one single-quoted shell word: a single quote inside is written '\'' (close, escaped quote, reopen).
std::string shell_quote(std::string_view text);

// Removes the installed bundle recursively and, only if that worked, moves the new bundle onto its path:
// rm -rf 'install' && mv -f 'extracted' 'install'. A relative path that begins with "-" is written "./-..." so
// that the programs cannot take it for an option.
std::string admin_replace_command(const std::filesystem::path& extracted, const std::filesystem::path& install_path);

}  // namespace trelmark::update
