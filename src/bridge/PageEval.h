// Running a script in a web view's page from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "bridge/ApplicationHandle.h"

namespace trelmark::bridge {

// Evaluates `script` in the web view labelled `label`, on the main thread; nothing when it is gone.
void evaluate_in(const ApplicationHandle& app, const std::string& label, std::string script);

// One page of a web view: its label and the page generation (ApplicationHandle::page_generation) it belongs to.
struct PageRef {
  std::string label;
  std::uint64_t generation = 0;

  static PageRef current(const ApplicationHandle& app, std::string label) {
    std::uint64_t generation = app.page_generation(label);
    return {std::move(label), generation};
  }
};

// As above, but only while that page is still the web view's page: after its process has ended, nothing.
void evaluate_in(const ApplicationHandle& app, const PageRef& page, std::string script);

}  // namespace trelmark::bridge
