/*
 * Walks one index over the text, past name, separator and value, gives up at the first byte that
 * does not fit, and asks the credential rule only about a complete pair.
 */
#include "secrets/named_pair.h"

#include "core/ascii.h"
#include "secrets/credential_name.h"

namespace qo {
namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

bool is_name_byte(char c) {
  return is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || c == '-' || c == '.';
}

}  // namespace

std::optional<TextSpan> named_pair_value(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && is_blank(text[at])) ++at;
  const std::size_t name_begin = at;
  if (at >= text.size() || !(is_ascii_letter(text[at]) || text[at] == '_')) return std::nullopt;
  while (at < text.size() && is_name_byte(text[at])) ++at;
  const std::string_view name = text.substr(name_begin, at - name_begin);
  // Blanks may precede ":" but not "=": "token : x" goes on, "token = x" gives nothing.
  if (at < text.size() && text[at] != '=') {
    while (at < text.size() && is_blank(text[at])) ++at;
    if (at >= text.size() || text[at] != ':') return std::nullopt;
  }
  if (at >= text.size()) return std::nullopt;
  const bool header = text[at] == ':';
  ++at;
  // After "=" leading blanks stay in the value.
  if (header) {
    while (at < text.size() && is_blank(text[at])) ++at;
  }
  std::size_t end = text.size();
  while (end > at && is_blank(text[end - 1])) --end;
  const std::string_view value = text.substr(at, end - at);
  if (value.empty() || !names_credential(name) || !holds_credential(name, value)) {
    return std::nullopt;
  }
  // Offsets count from the untrimmed text: "X-API-Key: abc" gives {11, 14}.
  return TextSpan{at, end};
}

}  // namespace qo
