#include "machine/profile_text.h"

#include "core/text.h"
#include "core/utf8.h"

namespace qo::machine {
namespace {

bool is_ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_name_char(char c) {
  return is_ascii_alpha(c) || is_ascii_digit(c) || c == '_';
}

// UTF-16 without its byte-order mark; nothing for an odd length or an unpaired surrogate.
std::optional<std::string> utf16_to_utf8(std::string_view bytes, bool little_endian) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  auto unit = [&](size_t i) -> char16_t {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<char16_t>(little_endian ? (a | (b << 8)) : ((a << 8) | b));
  };
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 2) {
    char32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 3 >= bytes.size()) return std::nullopt;
      char32_t low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return std::nullopt;
    }
    append_utf8(out, u);
  }
  return out;
}

std::string utf8_to_utf16(std::string_view text, bool little_endian) {
  std::string out;
  auto put = [&](char16_t u) {
    const char lo = static_cast<char>(u & 0xFF);
    const char hi = static_cast<char>(u >> 8);
    if (little_endian) {
      out += lo;
      out += hi;
    } else {
      out += hi;
      out += lo;
    }
  };
  const std::string valid = text::valid_utf8(text);
  for (std::string_view c : text::chars(valid)) {
    const auto b0 = static_cast<unsigned char>(c[0]);
    char32_t cp = c.size() == 1   ? b0
                  : c.size() == 2 ? (b0 & 0x1F)
                  : c.size() == 3 ? (b0 & 0x0F)
                                  : (b0 & 0x07);
    for (size_t k = 1; k < c.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(c[k]) & 0x3F);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put(static_cast<char16_t>(0xD800 + (cp >> 10)));
      put(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      put(static_cast<char16_t>(cp));
    }
  }
  return out;
}

// A word of a shell line without the quotes around it.
std::string unquoted_word(std::string_view word) {
  if (word.size() >= 2 && (word.front() == '"' || word.front() == '\'') &&
      word.back() == word.front()) {
    word = word.substr(1, word.size() - 2);
  }
  return std::string(word);
}

// The value of the PowerShell string written at the start of `text`: '...' (a quote doubled
// inside) or "..." (the character after a backtick taken as it is). Nothing when `text` starts
// with no quote or the string is not closed on the line.
std::optional<std::string> quoted_value(std::string_view text) {
  if (text.empty() || (text[0] != '\'' && text[0] != '"')) return std::nullopt;
  const char quote = text[0];
  std::string value;
  for (size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == quote && i + 1 < text.size() && text[i + 1] == quote) {
      value += quote;
      ++i;
    } else if (c == quote) {
      return value;
    } else if (c == '`' && quote == '"' && i + 1 < text.size()) {
      value += text[++i];
    } else {
      value += c;
    }
  }
  return std::nullopt;
}

// The shell forms: "setenv NAME value", "set -x NAME value", "[export] A=1 B=2".
void collect_shell_form(std::string_view line, std::vector<LineAssignment>& found) {
  const auto words = text::split_whitespace(line);
  const auto word_at = [&](size_t i) -> std::optional<std::string> {
    if (i < words.size()) return unquoted_word(words[i]);
    return std::nullopt;
  };
  if (words.size() >= 2 && words[0] == "setenv" && is_valid_env_var_name(words[1])) {
    found.push_back({std::string(words[1]), word_at(2)});
    return;
  }
  if (words.size() >= 3 && words[0] == "set" && words[1].starts_with("-") &&
      words[1].find('x') != std::string_view::npos && is_valid_env_var_name(words[2])) {
    found.push_back({std::string(words[2]), word_at(3)});
    return;
  }
  size_t i = (!words.empty() && words[0] == "export") ? 1 : 0;
  for (; i < words.size(); ++i) {
    const size_t eq = words[i].find('=');
    if (eq == std::string_view::npos || !is_valid_env_var_name(words[i].substr(0, eq))) return;
    found.push_back({std::string(words[i].substr(0, eq)), unquoted_word(words[i].substr(eq + 1))});
  }
}

// "$env:NAME = value" and "$env:NAME += value"; a comparison ("==") is no assignment.
void collect_env_drive_form(std::string_view line, const std::string& lowered,
                            std::vector<LineAssignment>& found) {
  static constexpr std::string_view kMarker = "$env:";
  for (size_t at = lowered.find(kMarker); at != std::string::npos;
       at = lowered.find(kMarker, at + kMarker.size())) {
    size_t pos = at + kMarker.size();
    const size_t name_start = pos;
    while (pos < line.size() && is_name_char(line[pos])) ++pos;
    std::string_view name = line.substr(name_start, pos - name_start);
    std::string_view rest = text::trim_start(line.substr(pos));
    const size_t operator_size = rest.starts_with("+=")                             ? 2
                                 : rest.starts_with("=") && !rest.starts_with("==") ? 1
                                                                                    : 0;
    if (operator_size > 0 && is_valid_env_var_name(name)) {
      found.push_back(
          {std::string(name), quoted_value(text::trim_start(rest.substr(operator_size)))});
    }
  }
}

// "[Environment]::SetEnvironmentVariable('NAME', 'value', ...)" with single or double quotes.
void collect_set_call_form(std::string_view line, const std::string& lowered,
                           std::vector<LineAssignment>& found) {
  static constexpr std::string_view kMarker = "setenvironmentvariable(";
  for (size_t at = lowered.find(kMarker); at != std::string::npos;
       at = lowered.find(kMarker, at + kMarker.size())) {
    std::string_view rest = text::trim_start(line.substr(at + kMarker.size()));
    if (rest.empty() || (rest[0] != '\'' && rest[0] != '"')) continue;
    const size_t close = rest.find(rest[0], 1);
    if (close == std::string_view::npos) continue;
    std::string_view name = rest.substr(1, close - 1);
    if (!is_valid_env_var_name(name)) continue;
    std::string_view after = text::trim_start(rest.substr(close + 1));
    std::optional<std::string> value;
    if (after.starts_with(",")) value = quoted_value(text::trim_start(after.substr(1)));
    found.push_back({std::string(name), std::move(value)});
  }
}

}  // namespace

bool is_valid_env_var_name(std::string_view name) {
  if (name.empty() || !(is_ascii_alpha(name[0]) || name[0] == '_')) return false;
  for (char c : name)
    if (!is_name_char(c)) return false;
  return true;
}

std::optional<DecodedProfile> decode_profile_text(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    std::string_view rest = bytes.substr(3);
    if (!text::is_valid_utf8(rest)) return std::nullopt;
    return DecodedProfile{std::string(rest), ProfileEncoding::Utf8Bom};
  }
  if (bytes.starts_with("\xFF\xFE")) {
    auto decoded = utf16_to_utf8(bytes.substr(2), true);
    if (!decoded) return std::nullopt;
    return DecodedProfile{std::move(*decoded), ProfileEncoding::Utf16Le};
  }
  if (bytes.starts_with("\xFE\xFF")) {
    auto decoded = utf16_to_utf8(bytes.substr(2), false);
    if (!decoded) return std::nullopt;
    return DecodedProfile{std::move(*decoded), ProfileEncoding::Utf16Be};
  }
  if (!text::is_valid_utf8(bytes)) return std::nullopt;
  return DecodedProfile{std::string(bytes), ProfileEncoding::Utf8};
}

std::string encode_profile_text(std::string_view content, ProfileEncoding encoding) {
  switch (encoding) {
    case ProfileEncoding::Utf8: return std::string(content);
    case ProfileEncoding::Utf8Bom: return "\xEF\xBB\xBF" + std::string(content);
    case ProfileEncoding::Utf16Le: return "\xFF\xFE" + utf8_to_utf16(content, true);
    case ProfileEncoding::Utf16Be: return "\xFE\xFF" + utf8_to_utf16(content, false);
  }
  return std::string(content);
}

std::vector<ProfileLine> profile_lines(std::string_view text) {
  std::vector<ProfileLine> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t cut = text.find_first_of("\r\n", start);
    if (cut == std::string_view::npos) {
      lines.push_back({text.substr(start), {}});
      break;
    }
    const std::size_t end_size = text.substr(cut).starts_with("\r\n") ? 2 : 1;
    lines.push_back({text.substr(start, cut - start), text.substr(cut, end_size)});
    start = cut + end_size;
  }
  return lines;
}

std::optional<std::string> profile_line_text(const DecodedProfile& profile, std::size_t number) {
  const auto lines = profile_lines(profile.text);
  if (number == 0 || number > lines.size()) return std::nullopt;
  return std::string(lines[number - 1].body);
}

std::optional<std::string> comment_out_profile_line(const DecodedProfile& profile,
                                                    std::size_t number, std::string_view prefix) {
  const auto lines = profile_lines(profile.text);
  if (number == 0 || number > lines.size()) return std::nullopt;
  std::string edited;
  edited.reserve(profile.text.size() + prefix.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i + 1 == number) edited.append(prefix);
    edited.append(lines[i].body).append(lines[i].end);
  }
  return encode_profile_text(edited, profile.encoding);
}

std::vector<LineAssignment> line_assignments(std::string_view line) {
  std::vector<LineAssignment> found;
  if (text::trim_start(line).starts_with("#")) return found;
  const std::string lowered = text::to_lower_ascii(line);
  collect_shell_form(line, found);
  collect_env_drive_form(line, lowered, found);
  collect_set_call_form(line, lowered, found);
  return found;
}

std::vector<std::string> assigned_names(std::string_view line) {
  std::vector<std::string> names;
  for (LineAssignment& assignment : line_assignments(line)) {
    names.push_back(std::move(assignment.name));
  }
  return names;
}

}  // namespace qo::machine
