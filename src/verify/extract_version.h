#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qo::verify {

// The first version number in a program's output: two or three dot-separated numbers (any
// Unicode decimal digits) with an optional pre-release or build suffix, after an optional "v" or
// "V", at the start of the text or after a character that is not an ASCII letter, digit or dot.
// "v2.1" gives "2.1", "10.20.30.40" gives "10.20.30", "x1.2.3" gives nothing.
std::optional<std::string> extract_version(std::string_view text);

}  // namespace qo::verify
