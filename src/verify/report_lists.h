#pragma once

// How the diagnostic report lists names in one line.

#include <span>
#include <string>

namespace qo::verify {

// The texts joined by ", ", or "(none)".
std::string join_or_none(std::span<const std::string> texts);

}  // namespace qo::verify
