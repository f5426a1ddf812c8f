#pragma once

// The reading of a config.toml's text that finds its credential values and the logins of its
// addresses (secrets/config_credentials.h). Its members are defined beside what they read: lines,
// keys and tables (config_scanner.cpp), arrays and inline tables (config_scanner_nested.cpp),
// strings and bare values (config_scanner_values.cpp), the logins outside strings
// (config_scanner_logins.cpp).

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/toml_string.h"
#include "secrets/config_claims.h"
#include "secrets/config_credentials.h"
#include "secrets/looked_at_text.h"
#include "secrets/secret_mask.h"

namespace qo::config_reading {

inline bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// A bare key is letters, digits, "_" and "-"; any other byte that cannot start or end something
// else (a non-ASCII letter, say) is taken into it too, so an unusual name is still read whole.
inline bool is_bare_key_byte(char c) {
  constexpr std::string_view kStops = " \t\r\n=.\"'#[]{},";
  return kStops.find(c) == std::string_view::npos;
}

// Whether the parts of a key are only looked at (to tell what a line begins with) or read.
enum class KeyReading { Look, Read };

// Finds the credential values and the logins of a TOML text, reading it as a parser would but never
// giving up: what cannot be read is looked at for logins to the end of its line (or to a comment,
// which is read as a line of its own), and an array or inline table left open ends where a line
// that can only be a new key or table begins. Arrays and inline tables are read with a stack of
// the ones open, not a call per level, so no nesting a file can hold runs the stack out.
class ConfigScanner {
 public:
  explicit ConfigScanner(std::string_view text) : text_(text), end_(text.size()) {}

  std::size_t looks() const { return text_.looks(); }

  ConfigCredentials scan();

  // Reads a text of which more follows: the values found before the last line that begins with
  // nothing the text opened before it still open, and where that line begins. From there on, what
  // the text holds may read otherwise once what follows is there.
  std::pair<std::size_t, std::vector<std::string>> scan_to_last_line();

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
  void read_text();

  void read_lines();

  // A comment is read as the line it comments out, up to its end: a credential there is one as
  // on a line of its own ("# password = ..."), and a comment within it is read the same way.
  void open_comment();
  // The reading ends with the line of the comment at the position, to go on after it.
  void read_to_comment_end();

  // What a line holds after what could be read of it is only looked at for logins, as it stands:
  // a quote there may be an apostrophe in prose as well as a string's. A comment after it is read
  // as a line.
  void read_rest_of_line();

  // ----- keys --------------------------------------------------------------------------------

  // One part of a key as written: a bare key, or what stands between the quotes of a quoted one.
  struct KeyPart {
    std::size_t begin = 0;
    std::string_view raw;
    char quote = '\0';
  };

  std::optional<KeyPart> read_key_part(KeyReading reading);

  // Whether the name a part of a key stands for (a basic quoted key's escapes read) says it holds
  // a credential.
  static Credential credential_of_part(const KeyPart& part);

  // Whether a part of a key may say it holds variables' names: only a name with the word "env"
  // does. Told without reading the name as words, for a key of many parts.
  static bool may_name_variables(const KeyPart& part);

  // A key of one part or several joined by "."; its last part as written, which names what the
  // value is, and, when the key is read, whether a part before it names variables' names
  // (`env_http_headers."X-Api-Key"`): then the value names one too.
  struct DottedKey {
    KeyPart last;
    bool under_name_of = false;
  };
  std::optional<DottedKey> read_dotted_key(KeyReading reading);

  // Whether a key and "=" stand at the position; it stays where it was.
  bool at_key_value();

  // A table's name says nothing of whether the values in it are credentials: only a key's own
  // name does. A table named for the names of variables (`[model_providers.gw.env_http_headers]`)
  // holds names, whatever its keys say. A header in a comment changes nothing of the table the
  // lines after it are in.
  void read_table_header();

  // A key and its "=", read up to the value; when they stand there, what the value is by the
  // key's own name (the last part of a dotted key), or a name when a part before it says so.
  std::optional<Credential> read_key_and_equals();

  void read_key_value();

  // ----- arrays and inline tables ------------------------------------------------------------

  void open(std::vector<Open>& stack, Credential credential);

  // Whether the innermost open array or inline table was left open: a line that starts with a
  // key and "=" is the next key's, one that starts with "[" a table header. Every level of the same
  // kind open around it was left open there too.
  bool left_open(Kind kind);

  // Whether a key and "=" begin what follows the blanks at the position; it stays where it was.
  bool key_line_follows();

  // A comment between the items of an array or an inline table is read as the line it comments
  // out, where it stands: in an array, one that begins with a key and "=" as the line of that key
  // (kept to be read once the array is, as a comment elsewhere is read); any other, and every one
  // in an inline table, as more items of the level it stands in. So a credential's value
  // commented out in an array under the credential's key is a credential's too. Whether the
  // comment at the position is read as items.
  bool comment_holds_items(Kind kind);

  // The key lines that comments in arrays hold, read once the outermost array is, each as a
  // comment elsewhere is read: to its line's end. One found while they are read waits its turn, so
  // no comment within a comment reads deeper in the call stack.
  void read_key_lines_commented_out();

  // The array or inline table at the position, with all it holds. A level that cannot read on
  // ends there, and the one around it goes on from where that stopped.
  void read_nested(Credential credential);

  // ----- strings and bare values -------------------------------------------------------------

  void read_scalar(Credential credential, Place place);

  // A string on one line; one left open ends with its line.
  void read_string(char quote, Credential credential);

  // A string between `delimiter`s that may span lines; up to two quotes right before the closing
  // delimiter belong to the string. One never closed is taken to end with its first line, so the
  // rest of the file is still read. A search for the end steps from byte to byte (over an escape
  // whole); where one found no end in the whole text, a later one that steps on the same byte finds
  // none either, so it stops there.
  void read_multi_line_string(std::string_view delimiter, Credential credential);

  // A bare value (a number, a date, true, or what a broken file has there): alone on its line it
  // runs to the line's end or a comment after a blank; nested, to the next ",", "]", "}" or "#".
  // Trailing blanks are not part of it.
  void read_bare_value(Credential credential, Place place);

  // Whether a bare value is a credential's: under a credential's name anything but a boolean, a
  // date or a time (a number too); under a plural "tokens" anything that is neither a scalar nor
  // says a count.
  static bool bare_credential(Credential credential, std::string_view value);

  // Where the value of a credential stands in a string that is a flag with its value
  // ("--token=abc"), as a program's argument holds it.
  static std::optional<TextSpan> flags_own_value(std::string_view value);

  // The values a value names as credentials by a query parameter or a flag, looked at once.
  std::vector<TextSpan> named_in(std::string_view value) const;

  // A string's value, read as a reader reads it: a credential's (or a bearer token) is masked
  // whole where it stands and known by its value; in any other, the logins of its addresses and
  // the values its query parameters and flags name as credentials are masked, and a flag that
  // names one asks it of the next item of its array. The passwords of logins are known in every
  // string.
  void found_string(std::size_t begin, std::size_t end, Credential credential, TomlStringKind kind);

  // The name of a quoted key, read as a string: the logins of its addresses are masked.
  void found_key_part(const KeyPart& part);

  // The logins in what a string says, read as every address shown is read; one with a password is
  // masked whole, as it is written, unless the whole string already is.
  void find_logins(const TomlStringValue& read, std::size_t begin, Credential masked_whole);

  // What stands between the quotes of a string or a quoted key: the stretch before it, back to
  // the string before, stands in none.
  void found_string_between(std::size_t begin, std::size_t end);

  // Every byte that stands in no string is looked at for logins too, each stretch between two
  // strings once, as the strings are found (in the order of the text): comments, keys, table
  // headers, bare values, what a broken line holds. Outside a string a line break ends whatever
  // the line holds, so each line of a stretch is read by itself.
  void find_logins_outside_strings(std::size_t end);

  void find_logins_in_line(std::size_t from, std::size_t end);

  // A line that begins with nothing open before it: what was read so far stays as it is, whatever
  // follows.
  void found_line_start();

  void found_secret(std::string_view value);

  // A password as read and, when it differs, percent-decoded: the forms a program may show.
  void found_password(std::string_view password);

  void add_value(std::string_view value);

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

}  // namespace qo::config_reading
