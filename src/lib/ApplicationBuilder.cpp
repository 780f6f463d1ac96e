// What is collected before the application is built: command sets, handlers, the setup step.
#include "lib/ApplicationBuilder.h"

#include <algorithm>

#include "base/Random.h"
#include "base/Z85.h"

namespace trelmark {

// Creates a builder with a fresh random invoke key and collects command sets under unique names;
// Application::build later takes both. Registration order matters, as it becomes the sets'
// initialisation and event order.
Result<ApplicationBuilder> ApplicationBuilder::create() {
  ApplicationBuilder builder;
  std::string key(16, '\0');
  if (!random_bytes(key.data(), key.size())) return fail("the operating system's random source failed");
  // Z85 turns four bytes into five characters, so 16 bytes give 20.
  auto encoded = z85::encode(key);
  if (!encoded) return std::unexpected(encoded.error());
  builder.invoke_key_ = std::move(*encoded);
  return builder;
}

bool ApplicationBuilder::register_set(std::shared_ptr<bridge::CommandSet> set) {
  auto same_name = [&](const auto& existing) { return existing->name() == set->name(); };
  auto it = std::find_if(sets_.begin(), sets_.end(), same_name);
  bool replaced = it != sets_.end();
  if (replaced) sets_.erase(it);
  sets_.push_back(std::move(set));
  return replaced;
}

}  // namespace trelmark
