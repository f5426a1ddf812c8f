#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "secrets/secret_mask.h"

namespace qo {

// The text with each of `spans` (in order, none inside another) replaced by "[REDACTED]"; every
// other byte kept.
std::string masked_at(std::string_view text, std::span<const TextSpan> spans);

// The spans of both lists (each in order, none inside another), in order, those that overlap
// joined into one.
std::vector<TextSpan> joined_spans(std::span<const TextSpan> a, std::span<const TextSpan> b);

}  // namespace qo
