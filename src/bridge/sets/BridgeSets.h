// The bridge's own command sets: the channel-data fetch (in a reserved set) and resource closing.
#pragma once

#include "bridge/CommandSet.h"

namespace trelmark::bridge {

// The reserved set holding the channel-data fetch command; it also keeps the application's channel data queue.
class ChannelSet final : public CommandSet {
 public:
  std::string_view name() const override;
  Result<void> initialize(const ApplicationHandle& app, const nlohmann::json&) override;
  bool dispatch(Invocation& call) override;
};

// "resources": close a rid in the calling web view's table, else its window's, else the application's.
class ResourcesSet final : public CommandSet {
 public:
  std::string_view name() const override { return "resources"; }
  bool dispatch(Invocation& call) override;
};

}  // namespace trelmark::bridge
