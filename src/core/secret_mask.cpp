#include "core/secret_mask.h"

#include <algorithm>
#include <set>

// The Unicode trim and character count of the checks serve until they move beside this file.
#include "core/text.h"

namespace qo {
namespace {

constexpr std::string_view kRedacted = "[REDACTED]";
constexpr std::size_t kMinKeyChars = 4;

void replace_all(std::string& text, std::string_view what) {
  std::size_t at = 0;
  while ((at = text.find(what, at)) != std::string::npos) {
    text.replace(at, what.size(), kRedacted);
    at += kRedacted.size();
  }
}

bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
         c == '-' || c == '_';
}

// A token such as "sk-ab****wxyz": a non-empty beginning of the key, asterisks, an ending of the
// key, the two parts together at least 4 bytes long.
bool is_masked_form(std::string_view token, std::string_view key) {
  const std::size_t first = token.find('*');
  if (first == std::string_view::npos || first == 0) return false;
  const std::string_view head = token.substr(0, first);
  const std::string_view tail = token.substr(token.rfind('*') + 1);
  return key.starts_with(head) && key.ends_with(tail) && head.size() + tail.size() >= 4;
}

}  // namespace

std::string mask_secret_in_text(std::string_view text, std::string_view key) {
  key = text::trim(key);
  std::string out(text);
  if (text::chars(key).size() < kMinKeyChars) return out;
  replace_all(out, key);

  std::set<std::string> forms;  // distinct, in byte order
  std::size_t i = 0;
  while (i < out.size()) {
    if (!is_token_char(out[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < out.size() && is_token_char(out[end])) ++end;
    const std::string_view token = std::string_view(out).substr(i, end - i);
    if (is_masked_form(token, key)) forms.emplace(token);
    i = end;
  }
  for (const std::string& form : forms) replace_all(out, form);
  return out;
}

}  // namespace qo
