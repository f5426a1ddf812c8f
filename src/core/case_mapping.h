#pragma once

#include <string>
#include <string_view>

namespace qo {

// The text in lower case by the full Unicode mapping (a character may become several, as "İ"
// does, and a sign such as the Kelvin sign becomes its ASCII letter), independent of any locale.
// Ill-formed UTF-8 becomes U+FFFD.
std::string to_lower_full(std::string_view text);

}  // namespace qo
