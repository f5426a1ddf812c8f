#pragma once

#include <string>
#include <string_view>

namespace qo {

// The text with an API key and the masked forms of it ("sk-ab****wxyz": a beginning of the key,
// asterisks, an ending of it) replaced by "[REDACTED]". A key of fewer than 4 characters (after
// trimming) leaves the text unchanged. Every text taken from a gateway answer passes through it.
std::string mask_secret_in_text(std::string_view text, std::string_view key);

}  // namespace qo
