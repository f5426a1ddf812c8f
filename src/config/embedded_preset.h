#pragma once

#include <string_view>

namespace qo::config {

// The company preset compiled into the program (resources/app-config.json with the build's npm
// registry filled in): the base settings when no deploy-time file is usable.
std::string_view embedded_preset_text();

}  // namespace qo::config
