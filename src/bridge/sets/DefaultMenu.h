// The default application menu: the platform's standard items under the product's name and the usual menus.
#pragma once

#include "config/PackageIdentity.h"
#include "platform/Menu.h"

namespace trelmark {

platform::Menu default_menu(const config::PackageIdentity& package);

}  // namespace trelmark
