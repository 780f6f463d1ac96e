// Asking the update servers whether a release is to be offered.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/Result.h"
#include "base/SemVer.h"
#include "update/AvailableUpdate.h"
#include "update/UpdateClient.h"

namespace trelmark::update {

// Tries the client's endpoints in order and decides on the first manifest read. Returns no update, an update, or
// an UpdateError. Blocks on the network: run it on the task pool, never on the main thread.
Result<std::optional<AvailableUpdate>> check(const UpdateClient& client);

// The request URL text of `endpoint`: its serialized form with the eight placeholders replaced.
std::string request_url_text(const url::Url& endpoint, const SemVer& current_version,
                             const std::optional<std::string>& target);

// The ordinary rule: whether `release` is greater than `current` in the update order.
bool is_newer(const SemVer& current, const SemVer& release);

// The comparator for "allowDowngrades": offers any release whose version differs in any part.
VersionComparator any_other_version();

}  // namespace trelmark::update
