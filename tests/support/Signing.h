// Release signatures made by the real minisign tool with the committed test keys.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace trelmark::test_support {

// tests/fixtures/minisign/test-only.key: the secret half of the key the test build trusts.
std::filesystem::path test_secret_key();

// Signs `file` with the minisign tool and `secret_key` (passwordless), prehashed unless `legacy`, into
// `file`.minisig; the text of that signature file, or none when the tool fails.
std::optional<std::string> minisign_sign(const std::filesystem::path& file,
                                         const std::filesystem::path& secret_key = test_secret_key(),
                                         bool legacy = false);

}  // namespace trelmark::test_support
