#include "remediate/config_credentials.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "core/ascii.h"
#include "core/utf8.h"

namespace qo::remediate {
namespace {

constexpr std::string_view kMask = "[REDACTED]";
constexpr std::array<std::string_view, 6> kCredentialWords = {
    "key", "token", "secret", "password", "credential", "authorization"};

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// A bare key is letters, digits, "_" and "-"; any other byte that cannot start or end something
// else (a non-ASCII letter, say) is taken into it too, so an unusual name is still read whole.
bool is_bare_key_byte(char c) {
  constexpr std::string_view kStops = " \t\r\n=.\"'#[]{},";
  return kStops.find(c) == std::string_view::npos;
}

bool begins_with_bearer(std::string_view value) {
  return value.size() > 6 && iequals_ascii(value.substr(0, 6), "bearer") &&
         (value[6] == ' ' || value[6] == '\t');
}

// The "\uXXXX" or "\UXXXXXXXX" escape at `at` as UTF-8, when it is one.
std::optional<std::string> unicode_escape(std::string_view text, std::size_t at,
                                          std::size_t digits) {
  const std::optional<uint32_t> number = hex_number(text, at + 2, digits);
  if (!number) return std::nullopt;
  const auto cp = static_cast<char32_t>(*number);
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  std::string out;
  append_utf8(out, cp);
  return out;
}

// The name a quoted key stands for, its escapes read; an escape that is none stays as written.
std::string unescape_key(std::string_view raw) {
  constexpr std::string_view kNames = "\"\\bfnrte";
  constexpr std::string_view kMeanings = "\"\\\b\f\n\r\t\x1b";
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\' || i + 1 == raw.size()) {
      out += raw[i];
      continue;
    }
    const char name = raw[i + 1];
    if (const std::size_t simple = kNames.find(name); simple != std::string_view::npos) {
      out += kMeanings[simple];
      ++i;
      continue;
    }
    const std::size_t digits = name == 'u' ? 4 : name == 'U' ? 8 : 0;
    if (const auto cp = digits ? unicode_escape(raw, i, digits) : std::nullopt) {
      out += *cp;
      i += 1 + digits;
    } else {
      out += raw[i];
    }
  }
  return out;
}

bool any_names_credential(const std::vector<std::string>& key_parts) {
  return std::any_of(key_parts.begin(), key_parts.end(),
                     [](const std::string& part) { return names_credential(part); });
}

struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// Where a value stands: alone after "key =" on a line, or inside an array or an inline table.
enum class Place { Line, Nested };

// Finds the credential values of a TOML text, reading it as a parser would but never giving up:
// what cannot be read is skipped to the end of its line, and an array or inline table left open
// ends where a line that can only be a new key or table begins.
class CredentialScanner {
 public:
  explicit CredentialScanner(std::string_view text) : text_(text) {}

  std::vector<Span> scan() {
    while (!at_end()) {
      skip_blanks();
      const char c = peek();
      if (c == '\n') {
        ++pos_;
        continue;
      }
      if (c == '#') {
        skip_to_line_end();
        continue;
      }
      const std::size_t start = pos_;
      if (c == '[') {
        read_table_header();
      } else {
        read_key_value(table_holds_credentials_, Place::Line);
      }
      // What follows on the line: a comment, or what cannot be read. A value that ended at a
      // line's start (an array left open) has left that line to be read anew.
      if (pos_ == start || !at_line_start()) skip_to_line_end();
    }
    return std::move(spans_);
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  char peek(std::size_t ahead = 0) const {
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
  }
  bool looking_at(std::string_view s) const { return text_.substr(pos_).starts_with(s); }
  bool at_line_start() const { return pos_ == 0 || text_[pos_ - 1] == '\n'; }
  // Whether only blanks stand before the position on its line.
  bool first_on_line() const {
    std::size_t i = pos_;
    while (i > 0 && is_blank(text_[i - 1])) --i;
    return i == 0 || text_[i - 1] == '\n';
  }
  std::size_t line_end(std::size_t from) const {
    const std::size_t end = text_.find('\n', from);
    return end == std::string_view::npos ? text_.size() : end;
  }

  void skip_blanks() {
    while (!at_end() && is_blank(text_[pos_])) ++pos_;
  }
  void skip_to_line_end() { pos_ = line_end(pos_); }
  // Blanks, line ends and comments, as they may stand between the items of an array.
  void skip_space_and_comments() {
    while (!at_end()) {
      const char c = text_[pos_];
      if (c == '#') {
        skip_to_line_end();
      } else if (is_blank(c) || c == '\n') {
        ++pos_;
      } else {
        return;
      }
    }
  }

  // ----- keys --------------------------------------------------------------------------------

  std::optional<std::string> read_key_part() {
    const char quote = peek();
    if (quote == '"' || quote == '\'') {
      const std::size_t begin = ++pos_;
      std::size_t end = begin;
      while (end < text_.size() && text_[end] != quote && text_[end] != '\n') {
        end += (quote == '"' && text_[end] == '\\' && end + 1 < text_.size()) ? 2 : 1;
      }
      end = std::min(end, text_.size());
      pos_ = end < text_.size() && text_[end] == quote ? end + 1 : end;
      const std::string_view raw = text_.substr(begin, end - begin);
      return quote == '"' ? unescape_key(raw) : std::string(raw);
    }
    const std::size_t begin = pos_;
    while (!at_end() && is_bare_key_byte(text_[pos_])) ++pos_;
    if (pos_ == begin) return std::nullopt;
    return std::string(text_.substr(begin, pos_ - begin));
  }

  std::vector<std::string> read_dotted_key() {
    std::vector<std::string> parts;
    while (true) {
      skip_blanks();
      auto part = read_key_part();
      if (!part) break;
      parts.push_back(std::move(*part));
      skip_blanks();
      if (peek() != '.') break;
      ++pos_;
    }
    return parts;
  }

  // Whether a key and "=" stand at the position; it stays where it was.
  bool at_key_value() {
    const std::size_t start = pos_;
    const bool found = !read_dotted_key().empty() && (skip_blanks(), peek() == '=');
    pos_ = start;
    return found;
  }

  void read_table_header() {
    ++pos_;
    if (peek() == '[') ++pos_;
    table_holds_credentials_ = any_names_credential(read_dotted_key());
  }

  void read_key_value(bool within_credential, Place place) {
    const std::vector<std::string> key = read_dotted_key();
    if (key.empty()) return;
    skip_blanks();
    if (peek() != '=') return;
    ++pos_;
    skip_blanks();
    read_value(within_credential || any_names_credential(key), place);
  }

  // ----- values ------------------------------------------------------------------------------

  void read_value(bool credential, Place place) {
    if (looking_at(R"(""")")) {
      read_multi_line_string(R"(""")", credential);
    } else if (looking_at("'''")) {
      read_multi_line_string("'''", credential);
    } else if (peek() == '"' || peek() == '\'') {
      read_string(peek(), credential);
    } else if (peek() == '[') {
      read_array(credential);
    } else if (peek() == '{') {
      read_inline_table(credential);
    } else {
      read_bare_value(credential, place);
    }
  }

  // A string on one line; one left open ends with its line.
  void read_string(char quote, bool credential) {
    const std::size_t begin = ++pos_;
    while (!at_end() && text_[pos_] != quote && text_[pos_] != '\n') {
      const bool escape = quote == '"' && text_[pos_] == '\\' && peek(1) != '\n';
      pos_ += escape ? 2 : 1;
    }
    pos_ = std::min(pos_, text_.size());
    std::size_t end = pos_;
    if (peek() == quote) {
      ++pos_;
    } else {
      while (end > begin && text_[end - 1] == '\r') --end;
    }
    found_value(begin, end, credential);
  }

  // A string between `delimiter`s that may span lines; up to two quotes right before the closing
  // delimiter belong to the string. One never closed is taken to end with its first line, so the
  // rest of the file is still read.
  void read_multi_line_string(std::string_view delimiter, bool credential) {
    const std::size_t begin = pos_ += delimiter.size();
    const bool escapes = delimiter[0] == '"';
    while (!at_end()) {
      if (escapes && text_[pos_] == '\\') {
        pos_ += 2;
        continue;
      }
      if (looking_at(delimiter)) {
        std::size_t extra = 0;
        while (extra < 2 && peek(delimiter.size()) == delimiter[0]) ++pos_, ++extra;
        found_value(begin, pos_, credential);
        pos_ += delimiter.size();
        return;
      }
      ++pos_;
    }
    pos_ = line_end(begin);
    std::size_t end = pos_;
    while (end > begin && text_[end - 1] == '\r') --end;
    found_value(begin, end, credential);
  }

  // A bare value (a number, a date, true, or what a broken file has there): alone on its line it
  // runs to the line's end or a comment after a blank; nested, to the next ",", "]", "}" or "#".
  // Trailing blanks are not part of it.
  void read_bare_value(bool credential, Place place) {
    const std::size_t begin = pos_;
    while (!at_end() && text_[pos_] != '\n') {
      const char c = text_[pos_];
      if (place == Place::Line ? (c == '#' && pos_ > begin && is_blank(text_[pos_ - 1]))
                               : (c == ',' || c == ']' || c == '}' || c == '#')) {
        break;
      }
      ++pos_;
    }
    std::size_t end = pos_;
    while (end > begin && is_blank(text_[end - 1])) --end;
    found_value(begin, end, credential);
  }

  void read_array(bool credential) {
    ++pos_;
    while (!at_end()) {
      skip_space_and_comments();
      if (peek() == ']') {
        ++pos_;
        return;
      }
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      // An array left open: the line that starts with a key is the next key's.
      if (first_on_line() && at_key_value()) {
        pos_ = line_start_of(pos_);
        return;
      }
      const std::size_t before = pos_;
      read_value(credential, Place::Nested);
      if (pos_ == before) return;
    }
  }

  void read_inline_table(bool credential) {
    ++pos_;
    while (!at_end()) {
      skip_space_and_comments();
      if (peek() == '}') {
        ++pos_;
        return;
      }
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      // An inline table left open: a line that starts with a table header is the table's.
      if (peek() == '[' && first_on_line()) {
        pos_ = line_start_of(pos_);
        return;
      }
      const std::size_t before = pos_;
      read_key_value(credential, Place::Nested);
      if (pos_ == before) return;
    }
  }

  // The start of the line the position is on.
  std::size_t line_start_of(std::size_t at) const {
    const std::size_t newline = text_.rfind('\n', at == 0 ? 0 : at - 1);
    return newline == std::string_view::npos ? 0 : newline + 1;
  }

  void found_value(std::size_t begin, std::size_t end, bool credential) {
    if (end <= begin) return;
    std::string_view value = text_.substr(begin, end - begin);
    // A multi-line string's first line end is not part of its value.
    if (value.starts_with("\r\n")) {
      value.remove_prefix(2);
    } else if (value.starts_with('\n')) {
      value.remove_prefix(1);
    }
    if (credential || begins_with_bearer(value)) spans_.push_back({begin, end});
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  bool table_holds_credentials_ = false;
  std::vector<Span> spans_;
};

}  // namespace

bool names_credential(std::string_view key_name) {
  const std::string name = to_lower_ascii(key_name);
  const std::string_view singular = std::string_view(name).ends_with('s')
                                        ? std::string_view(name).substr(0, name.size() - 1)
                                        : std::string_view();
  return std::any_of(kCredentialWords.begin(), kCredentialWords.end(), [&](std::string_view word) {
    return std::string_view(name).ends_with(word) || singular.ends_with(word);
  });
}

std::string mask_config_credentials(std::string_view toml_text) {
  const std::vector<Span> spans = CredentialScanner(toml_text).scan();
  std::string out;
  out.reserve(toml_text.size());
  std::size_t kept = 0;
  for (const Span& span : spans) {
    out.append(toml_text.substr(kept, span.begin - kept));
    out.append(kMask);
    kept = span.end;
  }
  out.append(toml_text.substr(kept));
  return out;
}

}  // namespace qo::remediate
