#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qo {

// The UTF-8 text that bytes of a Windows code page spell (1252, 936, 932...): what the code page
// does not map becomes U+FFFD or the code page's own substitute. Nothing for a code page the
// converters do not know.
std::optional<std::string> decode_code_page(std::string_view bytes, unsigned code_page);

}  // namespace qo
