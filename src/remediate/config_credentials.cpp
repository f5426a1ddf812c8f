#include "remediate/config_credentials.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/ascii.h"
#include "core/string_escape.h"
#include "core/toml_document.h"
#include "core/url_password.h"

namespace qo::remediate {
namespace {

constexpr std::string_view kMask = "[REDACTED]";
// A key's last word that makes it a credential, and the last two words that do (each also written
// as one word, and with a plural "keys").
constexpr std::array<std::string_view, 7> kCredentialWords = {
    "token", "secret", "password", "passwd", "credential", "credentials", "authorization"};
constexpr std::array<std::string_view, 4> kKeyKinds = {"api", "access", "secret", "private"};

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

bool is_lower(char c) {
  return c >= 'a' && c <= 'z';
}
bool is_upper(char c) {
  return c >= 'A' && c <= 'Z';
}

// A key's name as words, in lower case: split at "_", "-", "." and where a lower-case letter is
// followed by an upper-case one.
std::vector<std::string> name_words(std::string_view name) {
  std::vector<std::string> words(1);
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '_' || c == '-' || c == '.') {
      words.emplace_back();
      continue;
    }
    if (i > 0 && is_lower(name[i - 1]) && is_upper(c)) words.emplace_back();
    words.back() += ascii_lower(c);
  }
  std::erase_if(words, [](const std::string& word) { return word.empty(); });
  return words;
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

// Whether a bare value is a number, a boolean, a date or a time: such a value is no secret, under
// any name. What a broken file has there instead may be one written without its quotes.
bool is_plain_scalar(std::string_view bare) {
  const ParsedToml parsed = parse_toml("v = " + std::string(bare));
  const toml::node* value = parsed.table ? parsed.table->get("v") : nullptr;
  return value != nullptr && (value->is_number() || value->is_boolean() || value->is_date() ||
                              value->is_time() || value->is_date_time());
}

// The name a quoted key stands for, its escapes read; an escape that is none stays as written.
std::string unescape_key(std::string_view raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size();) {
    if (raw[i] == '\\') {
      if (const std::optional<Escape> escape = read_escape(raw, i)) {
        out += escape->decoded;
        i += escape->length;
        continue;
      }
    }
    out += raw[i++];
  }
  return out;
}

struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// Where a value stands: alone after "key =" on a line, or inside an array or an inline table.
enum class Place { Line, Nested };
// Whether a string reads backslash escapes (a basic string) or takes every byte as it is.
enum class Escapes { Read, None };

// The text a scanner reads, counting each look at a byte: a search counts the bytes it passes
// over, a part handed on to be read counts whole. The count is the reading's work, whatever the
// machine.
class LookedAtText {
 public:
  explicit LookedAtText(std::string_view text) : text_(text) {}

  std::size_t size() const { return text_.size(); }
  char operator[](std::size_t at) const {
    ++looks_;
    return text_[at];
  }
  std::string_view substr(std::size_t at, std::size_t length) const {
    const std::string_view part = text_.substr(at, length);
    looks_ += part.size();
    return part;
  }
  bool has_at(std::size_t at, std::string_view s) const {
    looks_ += s.size();
    return at <= text_.size() && text_.substr(at).starts_with(s);
  }
  std::size_t find(char c, std::size_t from) const {
    const std::size_t found = text_.find(c, from);
    looks_ +=
        (found == std::string_view::npos ? text_.size() : found + 1) - std::min(from, text_.size());
    return found;
  }
  std::size_t rfind(char c, std::size_t at) const {
    const std::size_t found = text_.rfind(c, at);
    looks_ += std::min(at, text_.size()) + 1 - (found == std::string_view::npos ? 0 : found);
    return found;
  }
  std::size_t looks() const { return looks_; }

 private:
  std::string_view text_;
  mutable std::size_t looks_ = 0;
};

// Finds the credential values of a TOML text, reading it as a parser would but never giving up:
// what cannot be read is skipped to the end of its line, and an array or inline table left open
// ends where a line that can only be a new key or table begins. Arrays and inline tables are read
// with a stack of the ones open, not a call per level, so no nesting a file can hold runs the
// stack out.
class CredentialScanner {
 public:
  explicit CredentialScanner(std::string_view text) : text_(text) {}

  std::size_t looks() const { return text_.looks(); }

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
        read_key_value();
      }
      // What follows on the line: a comment, or what cannot be read. A value that ended at a
      // line's start (an array left open) has left that line to be read anew.
      if (pos_ == start || !at_line_start()) skip_to_line_end();
    }
    return std::move(spans_);
  }

 private:
  enum class Kind : std::uint8_t { Array, InlineTable };
  struct Open {
    Kind kind;
    bool credential;  // whether the values in it are a credential's
  };

  bool at_end() const { return pos_ >= text_.size(); }
  char peek(std::size_t ahead = 0) const {
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
  }
  bool looking_at(std::string_view s) const { return text_.has_at(pos_, s); }
  bool at_line_start() const { return pos_ == 0 || text_[pos_ - 1] == '\n'; }
  // Whether only blanks stand before the position on its line. Every level left open asks at the
  // same position, so the answer is kept for it.
  bool first_on_line() {
    if (first_on_line_at_ != pos_) {
      std::size_t i = pos_;
      while (i > 0 && is_blank(text_[i - 1])) --i;
      first_on_line_ = i == 0 || text_[i - 1] == '\n';
      first_on_line_at_ = pos_;
    }
    return first_on_line_;
  }
  std::size_t line_end(std::size_t from) const {
    const std::size_t end = text_.find('\n', from);
    return end == std::string_view::npos ? text_.size() : end;
  }
  // The start of the line the position is on.
  std::size_t line_start_of(std::size_t at) const {
    const std::size_t newline = text_.rfind('\n', at == 0 ? 0 : at - 1);
    return newline == std::string_view::npos ? 0 : newline + 1;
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

  // One part of a key as written: a bare key, or what stands between the quotes of a quoted one.
  struct KeyPart {
    std::string_view raw;
    char quote = '\0';
  };

  std::optional<KeyPart> read_key_part() {
    const char quote = peek();
    if (quote == '"' || quote == '\'') {
      const std::size_t begin = ++pos_;
      std::size_t end = begin;
      while (end < text_.size() && text_[end] != quote && text_[end] != '\n') {
        end += (quote == '"' && text_[end] == '\\' && end + 1 < text_.size()) ? 2 : 1;
      }
      end = std::min(end, text_.size());
      pos_ = end < text_.size() && text_[end] == quote ? end + 1 : end;
      return KeyPart{text_.substr(begin, end - begin), quote};
    }
    const std::size_t begin = pos_;
    while (!at_end() && is_bare_key_byte(text_[pos_])) ++pos_;
    if (pos_ == begin) return std::nullopt;
    return KeyPart{text_.substr(begin, pos_ - begin)};
  }

  // The name a part of a key stands for: a basic quoted key's escapes read.
  static std::string key_name(const KeyPart& part) {
    return part.quote == '"' ? unescape_key(part.raw) : std::string(part.raw);
  }

  // A key of one part or several joined by "."; its last part as written, which alone names what
  // the value is.
  std::optional<KeyPart> read_dotted_key() {
    std::optional<KeyPart> last;
    while (true) {
      skip_blanks();
      const auto part = read_key_part();
      if (!part) break;
      last = part;
      skip_blanks();
      if (peek() != '.') break;
      ++pos_;
    }
    return last;
  }

  // Whether a key and "=" stand at the position; it stays where it was.
  bool at_key_value() {
    const std::size_t start = pos_;
    const bool found = read_dotted_key() && (skip_blanks(), peek() == '=');
    pos_ = start;
    return found;
  }

  // A table's name says nothing of the values in it: only a key's own name does.
  void read_table_header() {
    ++pos_;
    if (peek() == '[') ++pos_;
    read_dotted_key();
  }

  // A key and its "=", read up to the value; when they stand there, whether the value is a
  // credential's by the key's own name (the last part of a dotted key).
  std::optional<bool> read_key_and_equals() {
    const std::optional<KeyPart> key = read_dotted_key();
    if (!key) return std::nullopt;
    skip_blanks();
    if (peek() != '=') return std::nullopt;
    ++pos_;
    skip_blanks();
    return names_credential(key_name(*key));
  }

  void read_key_value() {
    const std::optional<bool> credential = read_key_and_equals();
    if (!credential) return;
    if (peek() == '[' || peek() == '{') {
      read_nested(*credential);
    } else {
      read_scalar(*credential, Place::Line);
    }
  }

  // ----- arrays and inline tables ------------------------------------------------------------

  void open(std::vector<Open>& stack, bool credential) {
    stack.push_back({peek() == '[' ? Kind::Array : Kind::InlineTable, credential});
    ++pos_;
  }

  // Whether the innermost open array or inline table was left open: a line that starts with a
  // key and "=" is the next key's, one that starts with "[" a table header. Every level of the same
  // kind open around it was left open there too.
  bool left_open(Kind kind) {
    if (!first_on_line()) return false;
    return kind == Kind::Array ? at_key_value() : peek() == '[';
  }

  // The array or inline table at the position, with all it holds. A level that cannot read on
  // ends there, and the one around it goes on from where that stopped.
  void read_nested(bool credential) {
    std::vector<Open> stack;
    open(stack, credential);
    while (!stack.empty()) {
      skip_space_and_comments();
      if (at_end()) return;
      const Open top = stack.back();
      if (peek() == (top.kind == Kind::Array ? ']' : '}')) {
        ++pos_;
        stack.pop_back();
        continue;
      }
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (left_open(top.kind)) {
        while (!stack.empty() && stack.back().kind == top.kind) stack.pop_back();
        // With nothing left open, the line is read anew from its start.
        if (stack.empty()) pos_ = line_start_of(pos_);
        continue;
      }
      const std::size_t before = pos_;
      bool item_credential = top.credential;
      if (top.kind == Kind::InlineTable) {
        const std::optional<bool> named = read_key_and_equals();
        if (!named) {
          if (pos_ == before) stack.pop_back();
          continue;
        }
        item_credential = item_credential || *named;
      }
      if (peek() == '[' || peek() == '{') {
        open(stack, item_credential);
        continue;
      }
      read_scalar(item_credential, Place::Nested);
      if (pos_ == before) stack.pop_back();
    }
  }

  // ----- strings and bare values -------------------------------------------------------------

  void read_scalar(bool credential, Place place) {
    if (looking_at(R"(""")")) {
      read_multi_line_string(R"(""")", credential);
    } else if (looking_at("'''")) {
      read_multi_line_string("'''", credential);
    } else if (peek() == '"' || peek() == '\'') {
      read_string(peek(), credential);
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
    found_string(begin, end, credential, quote == '"' ? Escapes::Read : Escapes::None);
  }

  // A string between `delimiter`s that may span lines; up to two quotes right before the closing
  // delimiter belong to the string. One never closed is taken to end with its first line, so the
  // rest of the file is still read. A search for the end steps from byte to byte (over an escape
  // whole); where one found no end, a later one that steps on the same byte finds none either, so
  // it stops there.
  void read_multi_line_string(std::string_view delimiter, bool credential) {
    const std::size_t begin = pos_ += delimiter.size();
    const Escapes escapes = delimiter[0] == '"' ? Escapes::Read : Escapes::None;
    const auto step = [&](std::size_t at) {
      return at + (escapes == Escapes::Read && text_[at] == '\\' ? 2 : 1);
    };
    std::vector<bool>& unended = unended_[escapes == Escapes::Read ? 0 : 1];
    while (!at_end() && (unended.empty() || !unended[pos_])) {
      if (looking_at(delimiter)) {
        std::size_t extra = 0;
        while (extra < 2 && peek(delimiter.size()) == delimiter[0]) ++pos_, ++extra;
        found_string(begin, pos_, credential, escapes);
        pos_ += delimiter.size();
        return;
      }
      pos_ = step(pos_);
    }
    if (unended.empty()) unended.resize(text_.size());
    for (std::size_t at = begin; at < std::min(pos_, text_.size()); at = step(at))
      unended[at] = true;
    pos_ = line_end(begin);
    std::size_t end = pos_;
    while (end > begin && text_[end - 1] == '\r') --end;
    found_string(begin, end, credential, escapes);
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
    if (end <= begin) return;
    const std::string_view value = text_.substr(begin, end - begin);
    if (begins_with_bearer(value) || (credential && !is_plain_scalar(value))) {
      spans_.push_back({begin, end});
    }
  }

  void found_string(std::size_t begin, std::size_t end, bool credential, Escapes escapes) {
    if (end <= begin) return;
    std::string_view value = text_.substr(begin, end - begin);
    // A multi-line string's first line end is not part of its value.
    if (value.starts_with("\r\n")) {
      value.remove_prefix(2);
    } else if (value.starts_with('\n')) {
      value.remove_prefix(1);
    }
    if (credential || begins_with_bearer(value)) {
      spans_.push_back({begin, end});
    } else {
      find_url_logins(begin, end, escapes);
    }
  }

  // The logins of the addresses a string holds, found in what the string says (its escapes
  // read) as every address shown is read; one with a password is masked whole, as it is written.
  void find_url_logins(std::size_t begin, std::size_t end, Escapes escapes) {
    const std::string_view raw = text_.substr(begin, end - begin);
    const bool decode = escapes == Escapes::Read && raw.find('\\') != std::string_view::npos;
    std::string said;
    std::vector<std::size_t> written_at;  // where each byte of what it says is written
    for (std::size_t i = 0; decode && i < raw.size();) {
      const std::optional<Escape> escape = raw[i] == '\\' ? read_escape(raw, i) : std::nullopt;
      const std::string_view bytes = escape ? std::string_view(escape->decoded) : raw.substr(i, 1);
      said += bytes;
      written_at.insert(written_at.end(), bytes.size(), begin + i);
      i += escape ? escape->length : 1;
    }
    written_at.push_back(end);
    const auto written = [&](std::size_t at) { return decode ? written_at[at] : begin + at; };
    for (const UrlLogin& login : qo::find_url_logins(decode ? std::string_view(said) : raw)) {
      if (login.has_password()) spans_.push_back({written(login.begin), written(login.end)});
    }
  }

  LookedAtText text_;
  std::size_t pos_ = 0;
  std::vector<Span> spans_;
  std::size_t first_on_line_at_ = std::string_view::npos;
  bool first_on_line_ = false;
  // The bytes from which a basic and a literal multi-line string has no end.
  std::array<std::vector<bool>, 2> unended_;
};

}  // namespace

bool names_credential(std::string_view key_name) {
  const std::vector<std::string> words = name_words(key_name);
  if (words.empty()) return false;
  const std::string_view last = words.back();
  if (std::ranges::find(kCredentialWords, last) != kCredentialWords.end()) return true;
  // "key" or "keys" after one of the kinds, as a word of its own or written together with it.
  const std::string_view singular = last.ends_with('s') ? last.substr(0, last.size() - 1) : last;
  if (!singular.ends_with("key")) return false;
  const std::string_view kind = singular == "key" && words.size() >= 2
                                    ? std::string_view(words[words.size() - 2])
                                    : singular.substr(0, singular.size() - 3);
  return std::ranges::find(kKeyKinds, kind) != kKeyKinds.end();
}

std::size_t config_credentials_looks(std::string_view toml_text) {
  CredentialScanner scanner(toml_text);
  scanner.scan();
  return scanner.looks();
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
