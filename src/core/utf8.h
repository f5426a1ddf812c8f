#pragma once

#include <string>
#include <string_view>

namespace qo {

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// The bytes read as UTF-8, each ill-formed sequence (its longest valid-looking prefix) replaced by
// one U+FFFD, so text from a program or the host always becomes displayable text.
std::string decode_utf8_lossy(std::string_view bytes);

// Appends the UTF-8 bytes of the scalar value `cp` (at most U+10FFFF, no surrogate).
void append_utf8(std::string& out, char32_t cp);

}  // namespace qo
