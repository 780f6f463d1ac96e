// The release manifest, read as the update check reads a server's body: JSON text, then the manifest reader.
#include "FuzzInput.h"
#include "base/JsonText.h"
#include "update/ReleaseManifest.h"

using namespace trelmark;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto body = parse_json(fuzz::as_text(data, size));
  if (!body) return 0;
  (void)to_json_text(*body);  // the check's debug record writes the body back
  auto manifest = update::read_release_manifest(*body);
  if (manifest) (void)manifest->version.to_string();
  return 0;
}
