#include "secrets/config_credentials.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include <boost/url/pct_string_view.hpp>

#include "core/ascii.h"
#include "core/text.h"
#include "core/toml_scalar.h"
#include "core/toml_string.h"
#include "secrets/credential_name.h"
#include "secrets/known_secrets.h"
#include "secrets/named_credentials.h"
#include "secrets/url_login.h"

namespace qo {
namespace {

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

// The token of a value that begins with "Bearer ": what follows the word and its blanks.
std::string_view bearer_token(std::string_view value) {
  std::size_t at = 6;
  while (at < value.size() && (value[at] == ' ' || value[at] == '\t')) ++at;
  return value.substr(at);
}

// Where a value stands: alone after "key =" on a line, or inside an array or an inline table.
enum class Place { Line, Nested };
// What a value is by the names it stands under (secrets/credential_name.h): no credential; the
// name of a variable, as is everything under such a name; a count or a credential, as the value
// says (under a plural "tokens"); a credential.
enum class Credential : std::uint8_t { No, NameOf, UnlessCount, Yes };

Credential credential_named(std::string_view key_name) {
  switch (what_name_holds(key_name)) {
    case NameHolds::NameOf: return Credential::NameOf;
    case NameHolds::CountOrCredential: return Credential::UnlessCount;
    case NameHolds::Credential: return Credential::Yes;
    default: return Credential::No;
  }
}

// What a value under `outer` (a table's, an array's or an inline table's name) whose own name
// says `own` is: under the name of a variable, every value names one; else the stronger claim, so
// a value in an array or inline table under a credential's key is one whatever its own key says.
Credential under(Credential outer, Credential own) {
  if (outer == Credential::NameOf) return outer;
  return static_cast<std::uint8_t>(outer) >= static_cast<std::uint8_t>(own) ? outer : own;
}

// A variable's name as a program reads one from its settings: a letter or "_", then letters,
// digits and "_".
bool is_variable_name(std::string_view value) {
  return !value.empty() && (is_ascii_letter(value.front()) || value.front() == '_') &&
         std::ranges::all_of(
             value, [](char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '_'; });
}

// Whether a bare value the TOML reader reads as a scalar is a boolean, a date or a time: no
// secret under any name. Any other is a number, which is a credential under a credential's name.
bool is_boolean_or_time(std::string_view scalar) {
  if (scalar.starts_with("true") || scalar.starts_with("false")) return true;
  const auto digits = [&](std::size_t n) {
    return scalar.size() > n && std::all_of(scalar.begin(), scalar.begin() + static_cast<long>(n),
                                            [](char c) { return is_ascii_digit(c); });
  };
  return (digits(4) && scalar[4] == '-') || (digits(2) && scalar[2] == ':');
}

// Whether the parts of a key are only looked at (to tell what a line begins with) or read.
enum class KeyReading { Look, Read };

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
  // A part handed to a reader that adds its own looks to `looks()` (the login finder).
  std::string_view uncounted(std::size_t at, std::size_t length) const {
    return text_.substr(at, length);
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
  // The count, for a reader of a part to add its looks to.
  std::size_t& looks() const { return looks_; }

 private:
  std::string_view text_;
  mutable std::size_t looks_ = 0;
};

// Finds the credential values and the logins of a TOML text, reading it as a parser would but never
// giving up: what cannot be read is looked at for logins to the end of its line (or to a comment,
// which is read as a line of its own), and an array or inline table left open ends where a line
// that can only be a new key or table begins. Arrays and inline tables are read with a stack of
// the ones open, not a call per level, so no nesting a file can hold runs the stack out.
class CredentialScanner {
 public:
  explicit CredentialScanner(std::string_view text) : text_(text), end_(text.size()) {}

  std::size_t looks() const { return text_.looks(); }

  ConfigCredentials scan() {
    read_text();
    find_logins_outside_strings(text_.size());
    std::ranges::sort(values_);
    values_.erase(std::unique(values_.begin(), values_.end()), values_.end());
    std::ranges::sort(names_, {}, &TextSpan::begin);
    return {std::move(spans_), std::move(values_), std::move(names_)};
  }

  // Reads a text of which more follows: the values found before the last line that begins with
  // nothing the text opened before it still open, and where that line begins. From there on, what
  // the text holds may read otherwise once what follows is there.
  std::pair<std::size_t, std::vector<std::string>> scan_to_last_line() {
    read_text();
    values_.resize(last_line_.values);
    return {last_line_.begin, std::move(values_)};
  }

 private:
  enum class Kind : std::uint8_t { Array, InlineTable };
  // One byte each: a file may leave millions open.
  struct Open {
    Kind kind : 1;
    Credential credential : 2;  // whether the values in it are a credential's
    // In an array, what the next item is by the flag the item before it is ("--api-key").
    Credential flag : 2 = Credential::No;
  };

  // The reading ends at `end_`: the text's end, or the end of the line a comment holds while that
  // line is read (`in_comment_`).
  bool at_end() const { return pos_ >= end_; }
  char peek(std::size_t ahead = 0) const {
    return pos_ + ahead < end_ ? text_[pos_ + ahead] : '\0';
  }
  bool looking_at(std::string_view s) const {
    return pos_ + s.size() <= end_ && text_.has_at(pos_, s);
  }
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
    // A comment's line ends where its reading does: each of the comments within it asks.
    if (in_comment_) return end_;
    const std::size_t end = text_.find('\n', from);
    return std::min(end == std::string_view::npos ? text_.size() : end, end_);
  }
  // The start of the line the position is on.
  std::size_t line_start_of(std::size_t at) const {
    const std::size_t newline = text_.rfind('\n', at == 0 ? 0 : at - 1);
    return newline == std::string_view::npos ? 0 : newline + 1;
  }

  // Where a string on one line whose text begins at `begin` ends: at its closing quote or, left
  // open, with its line. A backslash in a basic string escapes the byte after it but never a line
  // break: what stands on the next line is never taken into the string.
  std::size_t one_line_string_end(std::size_t begin, char quote) const {
    std::size_t at = begin;
    while (at < end_ && text_[at] != quote && text_[at] != '\n') {
      const bool escape =
          quote == '"' && text_[at] == '\\' && at + 1 < end_ && text_[at + 1] != '\n';
      at += escape ? 2 : 1;
    }
    return std::min(at, end_);
  }

  void skip_blanks() {
    while (!at_end() && is_blank(text_[pos_])) ++pos_;
  }
  void skip_to_line_end() { pos_ = line_end(pos_); }
  // Blanks and line ends, as they may stand between the items of an array.
  void skip_space() {
    while (!at_end() && (is_blank(text_[pos_]) || text_[pos_] == '\n')) ++pos_;
  }

  // The lines from the position to where the reading ends: keys, table headers and comments, each
  // in turn.
  void read_text() {
    while (true) {
      read_lines();
      if (!in_comment_) break;
      in_comment_ = false;  // the line a comment held has been read
      end_ = text_.size();
    }
  }

  void read_lines() {
    while (true) {
      if (!in_comment_ && !open_to_end_ && at_line_start()) found_line_start();
      skip_blanks();
      if (at_end()) return;
      const char c = peek();
      if (c == '\n') {
        ++pos_;
        continue;
      }
      if (c == '#') {
        open_comment();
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
      if (pos_ == start || !at_line_start()) read_rest_of_line();
    }
  }

  // A comment is read as the line it comments out, up to its end: a credential there is one as
  // on a line of its own ("# password = ..."), and a comment within it is read the same way.
  void open_comment() {
    ++pos_;
    if (!in_comment_) read_to_comment_end();
  }
  // The reading ends with the line of the comment at the position, to go on after it.
  void read_to_comment_end() {
    end_ = line_end(pos_);
    in_comment_ = true;
  }

  // What a line holds after what could be read of it is only looked at for logins, as it stands:
  // a quote there may be an apostrophe in prose as well as a string's. A comment after it is read
  // as a line.
  void read_rest_of_line() {
    while (!at_end() && peek() != '\n' && peek() != '#') ++pos_;
  }

  // ----- keys --------------------------------------------------------------------------------

  // One part of a key as written: a bare key, or what stands between the quotes of a quoted one.
  struct KeyPart {
    std::size_t begin = 0;
    std::string_view raw;
    char quote = '\0';
  };

  std::optional<KeyPart> read_key_part(KeyReading reading) {
    const char quote = peek();
    if (quote == '"' || quote == '\'') {
      const std::size_t begin = ++pos_;
      const std::size_t end = one_line_string_end(begin, quote);
      pos_ = end < end_ && text_[end] == quote ? end + 1 : end;
      const KeyPart part{begin, text_.substr(begin, end - begin), quote};
      if (reading == KeyReading::Read) found_key_part(part);
      return part;
    }
    const std::size_t begin = pos_;
    while (!at_end() && is_bare_key_byte(text_[pos_])) ++pos_;
    if (pos_ == begin) return std::nullopt;
    return KeyPart{begin, text_.substr(begin, pos_ - begin)};
  }

  // Whether the name a part of a key stands for (a basic quoted key's escapes read) says it holds
  // a credential.
  static Credential credential_of_part(const KeyPart& part) {
    if (part.quote != '"') return credential_named(part.raw);
    return credential_named(TomlStringValue(part.raw, TomlStringKind::Basic).value());
  }

  // Whether a part of a key may say it holds variables' names: only a name with the word "env"
  // does. Told without reading the name as words, for a key of many parts.
  static bool may_name_variables(const KeyPart& part) {
    if (part.quote == '"' && part.raw.find('\\') != std::string_view::npos) return true;
    for (std::size_t at = 0; at + 3 <= part.raw.size(); ++at) {
      if (iequals_ascii(part.raw.substr(at, 3), "env")) return true;
    }
    return false;
  }

  // A key of one part or several joined by "."; its last part as written, which names what the
  // value is, and, when the key is read, whether a part before it names variables' names
  // (`env_http_headers."X-Api-Key"`): then the value names one too.
  struct DottedKey {
    KeyPart last;
    bool under_name_of = false;
  };
  std::optional<DottedKey> read_dotted_key(KeyReading reading) {
    std::optional<DottedKey> key;
    while (true) {
      skip_blanks();
      const auto part = read_key_part(reading);
      if (!part) break;
      const bool under_name_of =
          key &&
          (key->under_name_of || (reading == KeyReading::Read && may_name_variables(key->last) &&
                                  credential_of_part(key->last) == Credential::NameOf));
      key = DottedKey{*part, under_name_of};
      skip_blanks();
      if (peek() != '.') break;
      ++pos_;
    }
    return key;
  }

  // Whether a key and "=" stand at the position; it stays where it was.
  bool at_key_value() {
    const std::size_t start = pos_;
    const bool found = read_dotted_key(KeyReading::Look) && (skip_blanks(), peek() == '=');
    pos_ = start;
    return found;
  }

  // A table's name says nothing of whether the values in it are credentials: only a key's own
  // name does. A table named for the names of variables (`[model_providers.gw.env_http_headers]`)
  // holds names, whatever its keys say. A header in a comment changes nothing of the table the
  // lines after it are in.
  void read_table_header() {
    ++pos_;
    if (peek() == '[') ++pos_;
    const std::optional<DottedKey> key = read_dotted_key(KeyReading::Read);
    if (in_comment_) return;
    table_ = key && (key->under_name_of || credential_of_part(key->last) == Credential::NameOf)
                 ? Credential::NameOf
                 : Credential::No;
  }

  // A key and its "=", read up to the value; when they stand there, what the value is by the
  // key's own name (the last part of a dotted key), or a name when a part before it says so.
  std::optional<Credential> read_key_and_equals() {
    const std::optional<DottedKey> key = read_dotted_key(KeyReading::Read);
    if (!key) return std::nullopt;
    skip_blanks();
    if (peek() != '=') return std::nullopt;
    ++pos_;
    skip_blanks();
    return key->under_name_of ? Credential::NameOf : credential_of_part(key->last);
  }

  void read_key_value() {
    const std::optional<Credential> named = read_key_and_equals();
    if (!named) return;
    const Credential credential = under(table_, *named);
    if (peek() == '[' || peek() == '{') {
      read_nested(credential);
      read_key_lines_commented_out();
    } else {
      read_scalar(credential, Place::Line);
    }
  }

  // ----- arrays and inline tables ------------------------------------------------------------

  void open(std::vector<Open>& stack, Credential credential) {
    stack.push_back(
        Open{.kind = peek() == '[' ? Kind::Array : Kind::InlineTable, .credential = credential});
    ++pos_;
  }

  // Whether the innermost open array or inline table was left open: a line that starts with a
  // key and "=" is the next key's, one that starts with "[" a table header. Every level of the same
  // kind open around it was left open there too.
  bool left_open(Kind kind) {
    if (!first_on_line()) return false;
    return kind == Kind::Array ? at_key_value() : peek() == '[';
  }

  // Whether a key and "=" begin what follows the blanks at the position; it stays where it was.
  bool key_line_follows() {
    const std::size_t start = pos_;
    skip_blanks();
    const bool found = at_key_value();
    pos_ = start;
    return found;
  }

  // A comment between the items of an array or an inline table is read as the line it comments
  // out, where it stands: in an array, one that begins with a key and "=" as the line of that key
  // (kept to be read once the array is, as a comment elsewhere is read); any other, and every one
  // in an inline table, as more items of the level it stands in. So a credential's value
  // commented out in an array under the credential's key is a credential's too. Whether the
  // comment at the position is read as items.
  bool comment_holds_items(Kind kind) {
    ++pos_;
    if (kind == Kind::Array && key_line_follows()) {
      const std::size_t begin = pos_;
      skip_to_line_end();
      key_lines_commented_out_.push_back({begin, pos_});
      return false;
    }
    return true;
  }

  // The key lines that comments in arrays hold, read once the outermost array is, each as a
  // comment elsewhere is read: to its line's end. One found while they are read waits its turn, so
  // no comment within a comment reads deeper in the call stack.
  void read_key_lines_commented_out() {
    if (reading_key_lines_ || key_lines_commented_out_.empty()) return;
    reading_key_lines_ = true;
    const std::size_t resume = pos_;
    const std::size_t resume_end = end_;
    const bool resume_in_comment = in_comment_;
    for (std::size_t i = 0; i < key_lines_commented_out_.size(); ++i) {
      pos_ = key_lines_commented_out_[i].begin;
      end_ = key_lines_commented_out_[i].end;
      in_comment_ = true;
      read_lines();
    }
    key_lines_commented_out_.clear();
    pos_ = resume;
    end_ = resume_end;
    in_comment_ = resume_in_comment;
    reading_key_lines_ = false;
  }

  // The array or inline table at the position, with all it holds. A level that cannot read on
  // ends there, and the one around it goes on from where that stopped.
  void read_nested(Credential credential) {
    std::vector<Open> stack;
    // While a comment's items are read, the levels open before it, none of which it ends (it
    // ends with its line); 0 otherwise, or where the comment began before the array did.
    std::size_t comment_floor = 0;
    // Whether the items are read from a comment on.
    bool commented = false;
    const auto end_level = [&] {
      if (stack.size() == comment_floor) {
        pos_ = end_;  // what the comment holds further is no item of these levels
      } else {
        stack.pop_back();
      }
    };
    open(stack, credential);
    while (!stack.empty()) {
      skip_space();
      if (at_end()) {
        if (comment_floor == 0) {
          // Left open by the text's end: no line after its start begins outside it.
          if (!in_comment_) open_to_end_ = true;
          return;
        }
        // The comment's line is read: what it opened ends with it.
        stack.resize(comment_floor);
        comment_floor = 0;
        commented = false;
        in_comment_ = false;
        end_ = text_.size();
        continue;
      }
      const Open top = stack.back();
      if (peek() == '#') {
        if (comment_holds_items(top.kind)) {
          commented = true;
          if (!in_comment_) {
            read_to_comment_end();
            comment_floor = stack.size();
          }
        }
        continue;
      }
      if (peek() == (top.kind == Kind::Array ? ']' : '}')) {
        ++pos_;
        end_level();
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
      Credential item_credential = top.credential;
      if (top.kind == Kind::InlineTable) {
        const std::optional<Credential> named = read_key_and_equals();
        if (!named) {
          if (pos_ == before) end_level();
          continue;
        }
        item_credential = under(item_credential, *named);
      }
      // What stands bare in an array in a comment is prose ("# first"), not a value commented out,
      // and comes between a flag and its value as any comment does.
      const bool prose = commented && top.kind == Kind::Array && peek() != '"' && peek() != '\'' &&
                         peek() != '[' && peek() != '{';
      if (prose) {
        read_scalar(Credential::No, Place::Nested);
        if (pos_ == before) end_level();
        continue;
      }
      // An item of an array is what the flag before it asks, if one does ("--api-key", then the
      // key); the item after it asks anew.
      if (top.flag != Credential::No) {
        item_credential = under(item_credential, top.flag);
        stack.back().flag = Credential::No;
      }
      if (peek() == '[' || peek() == '{') {
        open(stack, item_credential);
        continue;
      }
      flag_ = Credential::No;
      read_scalar(item_credential, Place::Nested);
      if (pos_ == before) {
        end_level();
      } else if (top.kind == Kind::Array) {
        stack.back().flag = flag_;
      }
    }
  }

  // ----- strings and bare values -------------------------------------------------------------

  void read_scalar(Credential credential, Place place) {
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
  void read_string(char quote, Credential credential) {
    const std::size_t begin = ++pos_;
    pos_ = one_line_string_end(begin, quote);
    std::size_t end = pos_;
    if (peek() == quote) {
      ++pos_;
    } else {
      while (end > begin && text_[end - 1] == '\r') --end;
    }
    found_string(begin, end, credential,
                 quote == '"' ? TomlStringKind::Basic : TomlStringKind::Literal);
  }

  // A string between `delimiter`s that may span lines; up to two quotes right before the closing
  // delimiter belong to the string. One never closed is taken to end with its first line, so the
  // rest of the file is still read. A search for the end steps from byte to byte (over an escape
  // whole); where one found no end in the whole text, a later one that steps on the same byte finds
  // none either, so it stops there.
  void read_multi_line_string(std::string_view delimiter, Credential credential) {
    const std::size_t begin = pos_ += delimiter.size();
    const bool basic = delimiter[0] == '"';
    const auto step = [&](std::size_t at) { return at + (basic && text_[at] == '\\' ? 2 : 1); };
    std::vector<bool>& unended = unended_[basic ? 0 : 1];
    while (!at_end() && (unended.empty() || !unended[pos_])) {
      if (looking_at(delimiter)) {
        std::size_t extra = 0;
        while (extra < 2 && peek(delimiter.size()) == delimiter[0]) ++pos_, ++extra;
        found_string(begin, pos_, credential,
                     basic ? TomlStringKind::MultiLineBasic : TomlStringKind::MultiLineLiteral);
        pos_ += delimiter.size();
        return;
      }
      pos_ = step(pos_);
    }
    // Only a search that could run to the text's end tells that the bytes it stepped on have none.
    if (!in_comment_) {
      open_to_end_ = true;
      if (unended.empty()) unended.resize(text_.size());
      for (std::size_t at = begin; at < std::min(pos_, text_.size()); at = step(at)) {
        unended[at] = true;
      }
    }
    pos_ = line_end(begin);
    std::size_t end = pos_;
    while (end > begin && text_[end - 1] == '\r') --end;
    found_string(begin, end, credential,
                 basic ? TomlStringKind::MultiLineBasic : TomlStringKind::MultiLineLiteral);
  }

  // A bare value (a number, a date, true, or what a broken file has there): alone on its line it
  // runs to the line's end or a comment after a blank; nested, to the next ",", "]", "}" or "#".
  // Trailing blanks are not part of it.
  void read_bare_value(Credential credential, Place place) {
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
    if (begins_with_bearer(value) || bare_credential(credential, value)) {
      spans_.push_back({begin, end});
      found_secret(value);
      return;
    }
    for (const TextSpan& span : named_in(value)) {
      spans_.push_back({begin + span.begin, begin + span.end});
      found_secret(value.substr(span.begin, span.end - span.begin));
    }
  }

  // Whether a bare value is a credential's: under a credential's name anything but a boolean, a
  // date or a time (a number too); under a plural "tokens" anything that is neither a scalar nor
  // says a count.
  static bool bare_credential(Credential credential, std::string_view value) {
    if (credential == Credential::Yes) {
      return !is_plain_toml_scalar(value) || !is_boolean_or_time(value);
    }
    return credential == Credential::UnlessCount && !is_plain_toml_scalar(value) &&
           !is_count_text(value);
  }

  // Where the value of a credential stands in a string that is a flag with its value
  // ("--token=abc"), as a program's argument holds it.
  static std::optional<TextSpan> flags_own_value(std::string_view value) {
    const std::optional<Flag> flag = read_flag(value);
    if (!flag || !flag->value || !flag_names_credential(flag->name) ||
        !holds_credential(flag->name, *flag->value)) {
      return std::nullopt;
    }
    return TextSpan{value.size() - flag->value->size(), value.size()};
  }

  // The values a value names as credentials by a query parameter or a flag, looked at once.
  std::vector<TextSpan> named_in(std::string_view value) const {
    text_.looks() += value.size();
    return named_credential_spans(value);
  }

  // A string's value, read as a reader reads it: a credential's (or a bearer token) is masked
  // whole where it stands and known by its value; in any other, the logins of its addresses and
  // the values its query parameters and flags name as credentials are masked, and a flag that
  // names one asks it of the next item of its array. The passwords of logins are known in every
  // string.
  void found_string(std::size_t begin, std::size_t end, Credential credential,
                    TomlStringKind kind) {
    found_string_between(begin, end);
    if (end <= begin) return;
    const TomlStringValue read(text_.substr(begin, end - begin), kind);
    const std::string_view value = read.value();
    const bool secret = credential == Credential::Yes ||
                        (credential == Credential::UnlessCount && !is_count_text(value)) ||
                        begins_with_bearer(value);
    if (secret) {
      spans_.push_back({begin, end});
      found_secret(value);
    } else if (credential == Credential::NameOf && is_variable_name(value)) {
      names_.push_back({begin, end});
    } else if (const std::optional<TextSpan> own = flags_own_value(value)) {
      // An argument that is a flag and its value: the value is the rest of the argument.
      spans_.push_back({begin + read.written_at(own->begin), end});
      found_secret(value.substr(own->begin));
    } else {
      for (const TextSpan& span : named_in(value)) {
        spans_.push_back({begin + read.written_at(span.begin), begin + read.written_at(span.end)});
        found_secret(value.substr(span.begin, span.end - span.begin));
      }
      if (is_credential_flag(value)) flag_ = credential_named(read_flag(value)->name);
    }
    find_logins(read, begin, secret ? Credential::Yes : Credential::No);
  }

  // The name of a quoted key, read as a string: the logins of its addresses are masked.
  void found_key_part(const KeyPart& part) {
    found_string_between(part.begin, part.begin + part.raw.size());
    if (part.raw.empty()) return;
    const TomlStringValue read(part.raw,
                               part.quote == '"' ? TomlStringKind::Basic : TomlStringKind::Literal);
    find_logins(read, part.begin, Credential::No);
  }

  // The logins in what a string says, read as every address shown is read; one with a password is
  // masked whole, as it is written, unless the whole string already is.
  void find_logins(const TomlStringValue& read, std::size_t begin, Credential masked_whole) {
    for (const UrlLogin& login : qo::find_url_logins(read.value(), text_.looks())) {
      if (!login.has_password()) continue;
      if (masked_whole == Credential::No) {
        spans_.push_back(
            {begin + read.written_at(login.begin), begin + read.written_at(login.end)});
      }
      found_password(read.value().substr(*login.password, login.end - *login.password));
    }
  }

  // What stands between the quotes of a string or a quoted key: the stretch before it, back to
  // the string before, stands in none.
  void found_string_between(std::size_t begin, std::size_t end) {
    find_logins_outside_strings(begin);
    outside_from_ = std::max(outside_from_, end);
  }

  // Every byte that stands in no string is looked at for logins too, each stretch between two
  // strings once, as the strings are found (in the order of the text): comments, keys, table
  // headers, bare values, what a broken line holds. Outside a string a line break ends whatever
  // the line holds, so each line of a stretch is read by itself.
  void find_logins_outside_strings(std::size_t end) {
    if (end <= outside_from_) return;
    for (std::size_t from = outside_from_; from < end;) {
      const std::size_t newline = text_.uncounted(from, end - from).find('\n');
      const std::size_t line_end = newline == std::string_view::npos ? end : from + newline;
      text_.looks() += line_end - from;
      find_logins_in_line(from, line_end);
      from = line_end + 1;
    }
    outside_from_ = end;
  }

  void find_logins_in_line(std::size_t from, std::size_t end) {
    const std::string_view line = text_.uncounted(from, end - from);
    for (const UrlLogin& login : qo::find_url_logins(line, text_.looks())) {
      if (!login.has_password()) continue;
      spans_.push_back({from + login.begin, from + login.end});
      found_password(line.substr(*login.password, login.end - *login.password));
    }
  }

  // A line that begins with nothing open before it: what was read so far stays as it is, whatever
  // follows.
  void found_line_start() {
    find_logins_outside_strings(pos_);
    last_line_ = {pos_, values_.size()};
  }

  void found_secret(std::string_view value) {
    add_value(value);
    if (begins_with_bearer(value)) add_value(bearer_token(value));
  }

  // A password as read and, when it differs, percent-decoded: the forms a program may show.
  void found_password(std::string_view password) {
    if (password.size() > kMaxKnownPasswordBytes) return;
    add_value(password);
    if (auto encoded = boost::urls::make_pct_string_view(password); encoded.has_value()) {
      add_value(encoded->decode());
    }
  }

  void add_value(std::string_view value) {
    if (text::has_at_least_chars(text::trim(value), kMinCredentialChars)) {
      values_.emplace_back(value);
    }
  }

  LookedAtText text_;
  std::size_t end_;
  // What the key lines of the table the position is in are by the table's name: names or no claim.
  Credential table_ = Credential::No;
  // What the string read last, a flag, asks of the next item of its array.
  Credential flag_ = Credential::No;
  bool in_comment_ = false;
  // The key lines that comments in arrays hold, to be read once the array is.
  std::vector<TextSpan> key_lines_commented_out_;
  bool reading_key_lines_ = false;
  std::size_t pos_ = 0;
  std::vector<TextSpan> spans_;
  // In the order found, repeats and all: sorted once the text is read.
  std::vector<std::string> values_;
  std::vector<TextSpan> names_;
  // Where the bytes not yet looked at for logins outside strings begin.
  std::size_t outside_from_ = 0;
  std::size_t first_on_line_at_ = std::string_view::npos;
  bool first_on_line_ = false;
  // The bytes from which a basic and a literal multi-line string has no end.
  std::array<std::vector<bool>, 2> unended_;
  // Whether a multi-line string, an array or an inline table ran to the text's end: no line after
  // its start begins outside it.
  bool open_to_end_ = false;
  // The last line that began with nothing open before it, and how many values were found then.
  struct LineStart {
    std::size_t begin = 0;
    std::size_t values = 0;
  };
  LineStart last_line_;
};

}  // namespace

ConfigCredentials read_config_credentials(std::string_view toml_text) {
  return CredentialScanner(toml_text).scan();
}

std::vector<std::string> config_credential_values(std::string_view toml_text) {
  return read_config_credentials(toml_text).values;
}

ConfigCredentialsInPieces::ConfigCredentialsInPieces(std::size_t window)
    : window_(std::max<std::size_t>(window, 1)), read_at_(window_) {}

void ConfigCredentialsInPieces::add(std::string_view text) {
  held_.append(text);
  while (held_.size() >= read_at_) read_window();
}

void ConfigCredentialsInPieces::read_window() {
  const std::size_t most = 4 * window_;
  auto [read_to, values] = CredentialScanner(held_).scan_to_last_line();
  if (read_to == 0 && held_.size() < most) {
    // Nothing could be read yet: what stays open at the start waits for more of the text.
    read_at_ = std::min(2 * held_.size(), most);
    return;
  }
  if (read_to == 0) {
    // Open across the most that is held: read as far as it goes, the rest after it by itself.
    values = CredentialScanner(held_).scan().values;
    read_to = held_.size();
  }
  values_.insert(values_.end(), std::make_move_iterator(values.begin()),
                 std::make_move_iterator(values.end()));
  held_.erase(0, read_to);
  read_at_ = std::clamp(2 * held_.size(), window_, most);
}

std::vector<std::string> ConfigCredentialsInPieces::values() && {
  std::vector<std::string> last = CredentialScanner(held_).scan().values;
  values_.insert(values_.end(), std::make_move_iterator(last.begin()),
                 std::make_move_iterator(last.end()));
  std::ranges::sort(values_);
  values_.erase(std::unique(values_.begin(), values_.end()), values_.end());
  return std::move(values_);
}

std::string shown_config_text(std::string_view toml_text, const ConfigCredentials& found,
                              const SecretMask& door) {
  if (found.names.empty()) return door.mask(toml_text, found.spans);
  // The parts between the names are masked each by itself, whole; a name only of what is known.
  std::vector<TextSpan> spans = found.spans;
  std::ranges::sort(spans, {}, &TextSpan::begin);
  std::string shown;
  std::size_t from = 0;
  auto span = spans.begin();
  const auto part_to = [&](std::size_t end) {
    std::vector<TextSpan> within;
    for (; span != spans.end() && span->begin < end; ++span) {
      if (span->end > from) {
        within.push_back({std::max(span->begin, from) - from, std::min(span->end, end) - from});
      }
    }
    shown += door.mask(toml_text.substr(from, end - from), within);
  };
  for (const TextSpan& name : found.names) {
    if (name.begin < from) continue;
    part_to(name.begin);
    shown += door.mask_values(toml_text.substr(name.begin, name.end - name.begin));
    from = name.end;
  }
  part_to(toml_text.size());
  return shown;
}

std::string shown_config_text(std::string_view toml_text) {
  const ConfigCredentials found = read_config_credentials(toml_text);
  KnownSecrets values;
  for (const std::string& value : found.values) values.add_credential(value);
  return shown_config_text(toml_text, found, SecretMask(std::move(values)));
}

std::string shown_config_part(std::string_view part, const SecretMask& door) {
  std::vector<TextSpan> logins;
  for (const UrlLogin& login : find_url_logins(part)) {
    if (login.has_password()) logins.push_back({login.begin, login.end});
  }
  return door.mask(part, logins);
}

std::size_t config_credentials_looks(std::string_view toml_text) {
  CredentialScanner scanner(toml_text);
  scanner.scan();
  return scanner.looks();
}

}  // namespace qo
