// Downloading a release archive with progress callbacks, then verifying its minisign signature.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/Result.h"
#include "update/ArchiveBytes.h"
#include "update/AvailableUpdate.h"

namespace trelmark::update {

// Called for every piece of the body as it arrives: (piece length, announced total length or none).
using ChunkCallback = std::function<void(std::size_t length, std::optional<std::uint64_t> announced)>;
// Called once when the body is complete, before verification.
using FinishCallback = std::function<void()>;

// Downloads the archive of `update` into one buffer and verifies it with the settings' public key. Fails with HttpClient,
// DownloadFailed ("`Download request failed with status: 404 Not Found`"), or the verifier's kinds. Blocks on
// the network: run it on the task pool.
Result<ArchiveBytes> download(const AvailableUpdate& update, const ChunkCallback& on_chunk,
                              const FinishCallback& on_finish);

// The download alone, for measuring it: the bytes are NOT verified and must not be installed.
Result<ArchiveBytes> fetch_unverified(const AvailableUpdate& update, const ChunkCallback& on_chunk,
                                      const FinishCallback& on_finish);

// "404 Not Found": a status code and its standard reason phrase.
std::string status_text(long status);

}  // namespace trelmark::update
