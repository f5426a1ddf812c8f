#pragma once

#include <span>
#include <string>
#include <string_view>

#include "secrets/secret_mask.h"

namespace qo {

// The text with each of `spans` (in order, none inside another) replaced by "[REDACTED]"; every
// other byte kept.
std::string masked_at(std::string_view text, std::span<const TextSpan> spans);

}  // namespace qo
