#pragma once

#include <vector>

#include "app/dispatcher.h"

namespace qo::app {

// Every command of the page, once: name, mode, arguments and body. A command is in the table only
// once its body exists; any other name is "not found".
const std::vector<Command>& command_table();

}  // namespace qo::app
