#pragma once

// The backslash escapes of a JSON or TOML basic string, read one at a time, for the readers that
// look into such strings without parsing the whole document.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qo {

struct Escape {
  std::string decoded;     // the UTF-8 bytes it stands for
  std::size_t length = 0;  // its length in the text, backslash included
};

// The UTF-8 bytes of the code point an escape writes as a number; nothing when it names no Unicode
// scalar value (a surrogate, or past U+10FFFF).
std::optional<std::string> scalar_value_utf8(uint32_t cp);

// The escape at `at` (where a backslash stands): one of `"\/bfnrte`, "u" and four hex digits (a
// surrogate pair written as two of them), or "U" and eight. Nothing when what follows the
// backslash is no escape, or names no Unicode scalar value.
std::optional<Escape> read_escape(std::string_view text, std::size_t at);

}  // namespace qo
