// A command set known by name whose commands are not provided on this platform: every call is declined.
#pragma once

#include <string>

#include "bridge/CommandSet.h"

namespace trelmark::bridge {

class NamedSet final : public CommandSet {
 public:
  explicit NamedSet(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }

 private:
  std::string name_;
};

}  // namespace trelmark::bridge
