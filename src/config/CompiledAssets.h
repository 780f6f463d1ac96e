// The program's embedded-file table.
#pragma once

#include <memory>

#include "config/EmbeddedFiles.h"

namespace trelmark::config {

std::unique_ptr<EmbeddedFiles> make_compiled_assets();

}  // namespace trelmark::config
