// Checking a release the way the application will take it, with the updater's own code.
#include "release/ReleaseVerifier.h"

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "base/Base64.h"
#include "release/BundleArchive.h"
#include "update/Check.h"
#include "update/Extract.h"
#include "update/Minisign.h"
#include "update/ReleaseManifest.h"
#include "update/RemoveTree.h"

namespace trelmark::release {
namespace {

namespace fs = std::filesystem;

// Takes a release through a chain of checks in which each step needs the result of the one before,
// and a failure returns at once with the step's name in front. The signature is checked before the
// scratch folder is made, so an archive that fails it is not unpacked. The folder belongs to a
// local object, which clears it away on success and failure alike.
std::unexpected<Error> step_failed(std::string_view step, const Error& error) {
  return fail(std::string(step) + ": " + error.text, error.kind);
}

// A fresh folder in the temporary directory, removed with the object.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "trelmark-release-XXXXXX").string();
    // `mkdtemp` fills in the X's in place. On failure `path_` stays empty, which both the
    // destructor and `verify_release` test for.
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchFolder() {
    if (!path_.empty()) update::remove_tree(path_);
  }
  // A copy would remove the folder while the other object still uses it.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace

Result<VerifiedRelease> verify_release(const VerifyRequest& request) {
  // With `false` the parser reports bad input as a discarded value instead of throwing.
  auto json = nlohmann::json::parse(request.manifest_json, nullptr, false);
  if (json.is_discarded()) return fail("manifest: not JSON");
  auto manifest = update::read_release_manifest(json);
  if (!manifest) return step_failed("manifest", manifest.error());
  auto entry = update::platform_entry(*manifest, request.target, request.bundle_kind);
  if (!entry) return step_failed("platform", entry.error());
  // The key goes in as base64 of the whole key file's text, the form `keygen` prints for the
  // application.
  if (auto verified = update::verify_minisign(request.archive, entry->signature, base64::encode(request.public_key));
      !verified)
    return step_failed("signature", verified.error());

  ScratchFolder scratch;
  if (scratch.path().empty()) return fail("unpacking: cannot make a scratch folder");
  const fs::path bundle = scratch.path() / "Trelmark.app";
  std::error_code error;
  fs::create_directory(bundle, error);
  if (error) return fail("unpacking: " + error.message());
  if (auto extracted = update::extract_archive(request.archive, bundle); !extracted)
    return step_failed("unpacking", extracted.error());
  auto executable = bundle_executable(bundle);
  if (!executable) return step_failed("bundle", executable.error());
  // The scratch folder is gone once this returns, so the path is kept relative to the bundle.
  return VerifiedRelease{.version = manifest->version.to_string(),
                         .url = entry->url.href(),
                         .executable = executable->lexically_relative(bundle)};
}

}  // namespace trelmark::release
