// A command set known by name, with its page script, whose commands are not provided here: every call is declined.
#pragma once

#include <optional>
#include <string>

#include "bridge/CommandSet.h"

namespace trelmark::bridge {

class NamedSet final : public CommandSet {
 public:
  explicit NamedSet(std::string name, std::optional<std::string_view> script = std::nullopt)
      : name_(std::move(name)), script_(script) {}
  std::string_view name() const override { return name_; }
  std::optional<std::string_view> page_script() const override { return script_; }

 private:
  std::string name_;
  std::optional<std::string_view> script_;
};

}  // namespace trelmark::bridge
