// The package identity: name, version, authors, description and package name.
#pragma once

#include <string>

#include "base/SemVer.h"

namespace trelmark::config {

struct PackageIdentity {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

}  // namespace trelmark::config
