#pragma once

#include <string>

#include "config/app_config.h"

namespace qo::machine {

// The built-in official sources, used where the settings list none. They come from the preset
// compiled into the program, so the program names the same official sources everywhere.

// The official npm registry: id "official", its HTTPS root (ending in "/"), no download page.
config::MirrorEntry builtin_npm_registry();

// The official Node.js distribution folder with the official download page.
config::MirrorEntry builtin_node_dist();

// The official Node.js download page.
std::string official_node_download_page();

}  // namespace qo::machine
