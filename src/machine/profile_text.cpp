#include "machine/profile_text.h"

#include <algorithm>

#include "core/ascii.h"
#include "core/code_page.h"
#include "core/text.h"
#include "core/utf8.h"
#include "core/variable_name.h"

namespace qo::machine {
namespace {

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

// A PowerShell string written at the start of a text: its value, and how many characters it
// takes, its quotes included.
struct QuotedString {
  std::string value;
  size_t length = 0;
};

// The PowerShell string written at the start of `text`: '...' (a quote doubled inside) or "..."
// (the character after a backtick taken as it is). Nothing when `text` starts with no quote or
// the string is not closed on the line.
std::optional<QuotedString> quoted_string(std::string_view text) {
  if (text.empty() || (text[0] != '\'' && text[0] != '"')) return std::nullopt;
  const char quote = text[0];
  std::string value;
  for (size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == quote && i + 1 < text.size() && text[i + 1] == quote) {
      value += quote;
      ++i;
    } else if (c == quote) {
      return QuotedString{std::move(value), i + 1};
    } else if (c == '`' && quote == '"' && i + 1 < text.size()) {
      value += text[++i];
    } else {
      value += c;
    }
  }
  return std::nullopt;
}

std::optional<std::string> quoted_value(std::string_view text) {
  auto quoted = quoted_string(text);
  if (!quoted) return std::nullopt;
  return std::move(quoted->value);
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

// How many characters the assignment that `rest` starts with takes ("=" or "+="); 0 for none, a
// comparison ("==") among them.
size_t assignment_operator_size(std::string_view rest) {
  if (rest.starts_with("+=")) return 2;
  return rest.starts_with("=") && !rest.starts_with("==") ? 1 : 0;
}

// "$env:NAME = value" and "$env:NAME += value"; a comparison ("==") is no assignment.
void collect_env_drive_form(std::string_view line, const std::string& lowered,
                            std::vector<LineAssignment>& found) {
  static constexpr std::string_view kMarker = "$env:";
  for (size_t at = lowered.find(kMarker); at != std::string::npos;
       at = lowered.find(kMarker, at + kMarker.size())) {
    size_t pos = at + kMarker.size();
    const size_t name_start = pos;
    while (pos < line.size() && is_variable_name_char(line[pos])) ++pos;
    std::string_view name = line.substr(name_start, pos - name_start);
    std::string_view rest = text::trim_start(line.substr(pos));
    const size_t operator_size = assignment_operator_size(rest);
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

// "${env:NAME} = value" and "${env:NAME} += value": the variable's path in braces.
void collect_braced_env_form(std::string_view line, const std::string& lowered,
                             std::vector<LineAssignment>& found) {
  static constexpr std::string_view kMarker = "${env:";
  for (size_t at = lowered.find(kMarker); at != std::string::npos;
       at = lowered.find(kMarker, at + kMarker.size())) {
    const size_t name_start = at + kMarker.size();
    const size_t close = line.find('}', name_start);
    if (close == std::string_view::npos) return;
    const std::string_view name = line.substr(name_start, close - name_start);
    const std::string_view rest = text::trim_start(line.substr(close + 1));
    const size_t operator_size = assignment_operator_size(rest);
    if (operator_size > 0 && is_valid_env_var_name(name)) {
      found.push_back(
          {std::string(name), quoted_value(text::trim_start(rest.substr(operator_size)))});
    }
  }
}

// One argument of a command as PowerShell passes it: a quoted string's value, or a bare word.
struct CommandWord {
  std::string text;
  bool quoted = false;
};

// The statements of a line, each as its command's words: statements end at ";" and "|", and the
// line at a "#" that begins a word; a quoted string is one word whatever it holds. A line with a
// string that is not closed on it gives what comes before that string.
std::vector<std::vector<CommandWord>> statement_words(std::string_view line) {
  std::vector<std::vector<CommandWord>> statements(1);
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t') {
      ++i;
    } else if (c == ';' || c == '|') {
      statements.emplace_back();
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '\'' || c == '"') {
      auto quoted = quoted_string(line.substr(i));
      if (!quoted) break;
      statements.back().push_back({std::move(quoted->value), true});
      i += quoted->length;
    } else {
      const size_t end = std::min(line.find_first_of(" \t;|", i), line.size());
      statements.back().push_back({std::string(line.substr(i, end - i)), false});
      i = end;
    }
  }
  return statements;
}

bool is_switch(const CommandWord& word, char sign) {
  return !word.quoted && word.text.size() > 1 && word.text[0] == sign;
}

// A word's text as the value it passes: a quoted string or a bare word, not a variable, an
// expression or a script block, whose value the line does not spell out.
std::optional<std::string> literal_value(const CommandWord& word) {
  if (!word.quoted && !word.text.empty() &&
      std::string_view("$(@{[").find(word.text[0]) != std::string_view::npos) {
    return std::nullopt;
  }
  return word.text;
}

// "Set-Item Env:NAME value" and "Set-Item -Path Env:NAME -Value value", parameters in any order,
// the path also "Env:\NAME".
void collect_set_item_form(const std::vector<CommandWord>& words,
                           std::vector<LineAssignment>& found) {
  if (words.empty() || words[0].quoted || !iequals_ascii(words[0].text, "Set-Item")) return;
  const CommandWord* path = nullptr;
  const CommandWord* value = nullptr;
  std::vector<const CommandWord*> positional;
  for (size_t i = 1; i < words.size(); ++i) {
    if (!is_switch(words[i], '-')) {
      positional.push_back(&words[i]);
    } else if (i + 1 < words.size() && iequals_ascii(words[i].text, "-Path")) {
      path = &words[++i];
    } else if (i + 1 < words.size() && iequals_ascii(words[i].text, "-Value")) {
      value = &words[++i];
    }
  }
  size_t next = 0;
  if (path == nullptr && next < positional.size()) path = positional[next++];
  if (value == nullptr && next < positional.size()) value = positional[next++];
  static constexpr std::string_view kDrive = "env:";
  if (path == nullptr || !text::to_lower_ascii(path->text).starts_with(kDrive)) return;
  std::string_view name = std::string_view(path->text).substr(kDrive.size());
  if (name.starts_with('\\') || name.starts_with('/')) name.remove_prefix(1);
  if (!is_valid_env_var_name(name)) return;
  found.push_back({std::string(name), value ? literal_value(*value) : std::nullopt});
}

// "setx NAME value", with the switches of a machine ("/M") and of another computer ("/S host",
// "/U user", "/P password") around them; the forms that take the value from elsewhere ("/K",
// "/F") spell none out.
void collect_setx_form(const std::vector<CommandWord>& words, std::vector<LineAssignment>& found) {
  if (words.empty() || words[0].quoted ||
      !(iequals_ascii(words[0].text, "setx") || iequals_ascii(words[0].text, "setx.exe"))) {
    return;
  }
  std::vector<const CommandWord*> positional;
  for (size_t i = 1; i < words.size(); ++i) {
    if (!is_switch(words[i], '/')) {
      positional.push_back(&words[i]);
      continue;
    }
    const std::string option = text::to_lower_ascii(words[i].text);
    if (option == "/s" || option == "/u" || option == "/p") {
      ++i;
    } else if (option != "/m") {
      return;
    }
  }
  if (positional.empty() || positional[0]->quoted || !is_valid_env_var_name(positional[0]->text)) {
    return;
  }
  found.push_back(
      {positional[0]->text, positional.size() > 1 ? literal_value(*positional[1]) : std::nullopt});
}

}  // namespace

bool is_valid_env_var_name(std::string_view name) {
  if (name.empty() || !(is_ascii_letter(name[0]) || name[0] == '_')) return false;
  for (char c : name)
    if (!is_variable_name_char(c)) return false;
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

std::optional<std::string> session_profile_text(std::string_view bytes,
                                                const std::function<unsigned()>& ansi_code_page) {
  if (auto decoded = decode_profile_text(bytes)) return std::move(decoded->text);
  for (std::string_view mark : {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"}) {
    if (bytes.starts_with(mark)) return std::nullopt;
  }
  return decode_code_page(bytes, ansi_code_page());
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

std::vector<LineAssignment> session_assignments(std::string_view line) {
  std::vector<LineAssignment> found = line_assignments(line);
  if (text::trim_start(line).starts_with("#")) return found;
  const std::string lowered = text::to_lower_ascii(line);
  collect_braced_env_form(line, lowered, found);
  // Only a line that names one of the commands is read as words.
  if (lowered.find("set-item") == std::string::npos && lowered.find("setx") == std::string::npos) {
    return found;
  }
  for (const std::vector<CommandWord>& words : statement_words(line)) {
    collect_set_item_form(words, found);
    collect_setx_form(words, found);
  }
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
