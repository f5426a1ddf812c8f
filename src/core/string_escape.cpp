/*
 * Decodes one backslash escape into UTF-8 bytes plus the count of input bytes it took, so a reader
 * can step past it; numeric forms get their range check from the scalar conversion.
 */
#include "core/string_escape.h"

#include <cstdint>
#include <utility>

#include "core/ascii.h"
#include "core/utf8.h"

namespace qo {

std::optional<std::string> scalar_value_utf8(uint32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  std::string out;
  append_utf8(out, static_cast<char32_t>(cp));
  return out;
}

std::optional<Escape> read_escape(std::string_view text, std::size_t at) {
  if (at + 1 >= text.size()) return std::nullopt;
  // Paired by position with the meanings below: 'n' is at index 5 in both, so an insertion must go
  // into both at the same place.
  constexpr std::string_view kNames = "\"\\/bfnrte";
  constexpr std::string_view kMeanings = "\"\\/\b\f\n\r\t\x1b";
  const char name = text[at + 1];
  if (const std::size_t simple = kNames.find(name); simple != std::string_view::npos) {
    return Escape{std::string(1, kMeanings[simple]), 2};
  }
  if (name == 'U') {
    const auto cp = hex_number(text, at + 2, 8);
    std::optional<std::string> decoded = cp ? scalar_value_utf8(*cp) : std::nullopt;
    if (!decoded) return std::nullopt;
    return Escape{std::move(*decoded), 10};
  }
  if (name != 'u') return std::nullopt;
  const auto cp = hex_number(text, at + 2, 4);
  if (!cp) return std::nullopt;
  // Four digits name no more than U+FFFF: only a surrogate is no scalar value.
  if (std::optional<std::string> decoded = scalar_value_utf8(*cp)) {
    return Escape{std::move(*decoded), 6};
  }
  if (*cp >= 0xDC00 || text.substr(at + 6, 2) != "\\u") return std::nullopt;
  const auto low = hex_number(text, at + 8, 4);
  if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
  // Each half carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The largest
  // pair gives 0x10FFFF, so the dereference always finds a value.
  return Escape{*scalar_value_utf8(0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00)), 12};
}

}  // namespace qo
