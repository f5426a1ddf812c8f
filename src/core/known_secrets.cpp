#include "core/known_secrets.h"

#include <algorithm>

#include "core/redact.h"
#include "core/secret_mask.h"
#include "core/text.h"

namespace qo {
namespace {

// The fewest characters of a gathered value that could be a secret.
constexpr std::size_t kMinGatheredChars = 8;

bool is_lower(char c) {
  return c >= 'a' && c <= 'z';
}
bool is_upper(char c) {
  return c >= 'A' && c <= 'Z';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// One word of letters as words are written: "enabled", "Enabled", "ENABLED" (not "enaBLed").
bool is_plain_word(std::string_view s) {
  if (s.empty() || !std::ranges::all_of(s, [](char c) { return is_lower(c) || is_upper(c); })) {
    return false;
  }
  const std::string_view rest = s.substr(1);
  return std::ranges::all_of(rest, is_lower) || std::ranges::all_of(s, is_upper);
}

// Digits with an optional sign and "." or "," between them: "12345678", "-1,000,000", "20.11.1".
bool is_number(std::string_view s) {
  if (s.starts_with('+') || s.starts_with('-')) s.remove_prefix(1);
  return !s.empty() && is_digit(s.front()) && is_digit(s.back()) &&
         std::ranges::all_of(s, [](char c) { return is_digit(c) || c == '.' || c == ','; });
}

// A path from a root, the home folder or the working folder: "/usr/bin/node", "~/keys", "./a",
// "..\b", "C:\Tools", "\\server\share".
bool is_path(std::string_view s) {
  const auto separator = [](char c) { return c == '/' || c == '\\'; };
  if (!s.empty() && separator(s.front())) return true;
  for (std::string_view start : {"~", ".", ".."}) {
    if (s.size() > start.size() && s.starts_with(start) && separator(s[start.size()])) return true;
  }
  return s.size() >= 3 && (is_lower(s[0]) || is_upper(s[0])) && s[1] == ':' && separator(s[2]);
}

bool could_be_secret(std::string_view value) {
  return text::chars(value).size() >= kMinGatheredChars && !is_plain_word(value) &&
         !is_number(value) && !is_path(value);
}

void add_to(std::vector<std::string>& list, std::string_view secret) {
  const std::string_view trimmed = text::trim(secret);
  if (trimmed.empty()) return;
  for (const std::string& known : list) {
    if (known == trimmed) return;
  }
  list.emplace_back(trimmed);
}

}  // namespace

void KnownSecrets::add_key(std::string_view key) {
  add_to(keys_, key);
}

void KnownSecrets::add(std::string_view secret) {
  if (could_be_secret(text::trim(secret))) add_to(values_, secret);
}

void KnownSecrets::add_password(std::string_view password) {
  add_to(values_, password);
}

std::string KnownSecrets::mask(std::string_view text) const {
  std::string out = mask_secrets_in_text(text, keys_);
  out = mask_secrets_in_text(out, values_, MaskedForms::Keep);
  return redact(out);
}

}  // namespace qo
