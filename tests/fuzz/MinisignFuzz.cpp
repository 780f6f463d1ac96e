// Minisign verification, on a public-key file's text, a NUL, a signature file's text, a NUL, then the signed data.
// The texts are handed over in base64, as the settings and the manifest carry them; the input's own bytes are
// also tried as that base64.
#include <string>

#include "FuzzInput.h"
#include "base/Base64.h"
#include "update/Minisign.h"

using namespace trelmark;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::as_text(data, size);
  const std::string_view pubkey = fuzz::take_until(input, '\0');
  const std::string_view signature = fuzz::take_until(input, '\0');
  const std::string_view signed_data = input;
  (void)update::verify_minisign(signed_data, base64::encode(signature), base64::encode(pubkey));
  (void)update::verify_minisign(signed_data, signature, pubkey);
  return 0;
}
