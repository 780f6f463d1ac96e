// Reading a bundle's Info.plist (XML or binary).
#include "base/InfoPlist.h"

#include <plist/plist.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>

namespace trelmark {

std::string bundle_executable(const std::filesystem::path& info_plist) {
  std::ifstream in(info_plist, std::ios::binary);
  if (!in) return {};
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  if (!root) return {};
  std::unique_ptr<void, decltype(&plist_free)> owner(root, plist_free);
  if (plist_get_node_type(root) != PLIST_DICT) return {};
  plist_t node = plist_dict_get_item(root, "CFBundleExecutable");
  if (!node || plist_get_node_type(node) != PLIST_STRING) return {};
  // A binary property list may hold a NUL inside a string, which the copying getter does not accept (it stops
  // the process); this one hands the string over as far as its first NUL.
  std::uint64_t length = 0;
  const char* value = plist_get_string_ptr(node, &length);
  return value ? std::string(value, length) : std::string();
}

}  // namespace trelmark
