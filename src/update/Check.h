// Asking the update servers whether a release is to be offered.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/Result.h"
#include "base/SemVer.h"
#include "update/AvailableUpdate.h"
#include "update/ReleaseManifest.h"
#include "update/UpdateClient.h"

namespace trelmark::update {

// The largest manifest body read, 4 MiB: a release manifest is a few kilobytes, so this leaves room for long
// notes and many platforms while keeping a broken or hostile server from filling memory. A larger body (or a
// larger announced Content-Length) fails the check with a body read error that names the limit.
inline constexpr std::uint64_t kMaxManifestBytes = 4 * 1024 * 1024;

// Tries the client's endpoints in order and decides on the first manifest read. Returns no update, an update, or
// an UpdateError. Blocks on the network: run it on the task pool, never on the main thread.
Result<std::optional<AvailableUpdate>> check(const UpdateClient& client);

// The entry a client downloads: the target override's key when given, else "darwin-x86_64-<bundle_kind>", then
// "darwin-x86_64" (PlatformNotFound, NoPlatformMatched). A dynamic manifest has one entry for every platform.
Result<PlatformEntry> platform_entry(const ReleaseManifest& manifest, const std::optional<std::string>& target,
                                     std::string_view bundle_kind);

// The request URL text of `endpoint`: its serialized form with the eight placeholders replaced.
std::string request_url_text(const url::Url& endpoint, const SemVer& current_version,
                             const std::optional<std::string>& target);

// The ordinary rule: whether `release` is greater than `current` in the update order.
bool is_newer(const SemVer& current, const SemVer& release);

// The comparator for "allowDowngrades": offers any release whose version differs in any part.
VersionComparator any_other_version();

}  // namespace trelmark::update
