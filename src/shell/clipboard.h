#pragma once

#include <string>

#include "core/result.h"

namespace qo::shell {

// Puts the text on the desktop's clipboard (the one Ctrl+V pastes from).
Result<void> copy_to_clipboard(const std::string& text);

}  // namespace qo::shell
