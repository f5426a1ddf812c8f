/*
 * Reads a TOML text leniently by moving pos_ up to end_, gathering spans, values and names on the
 * way. Each line is taken as a table header or as a key and its value, and the claim of the
 * table's name, kept in table_, is joined to the key's own before the value is read. A comment
 * goes through the same code, with end_ drawn in to the comment's end until its line is done.
 */
#include "secrets/config_scanner.h"

#include "core/ascii.h"
#include "secrets/credential_name.h"

namespace qo::config_reading {

ConfigCredentials ConfigScanner::scan() {
  read_text();
  find_logins_outside_strings(text_.size());
  std::ranges::sort(values_);
  values_.erase(std::unique(values_.begin(), values_.end()), values_.end());
  std::ranges::sort(names_, {}, &TextSpan::begin);
  return {std::move(spans_), std::move(values_), std::move(names_)};
}

std::pair<std::size_t, std::vector<std::string>> ConfigScanner::scan_to_last_line() {
  read_text();
  // Values found after the last noted line start are dropped: the caller reads that line again
  // with the text that follows, and a value cut off by the window's end must not be kept.
  values_.resize(last_line_.values);
  return {last_line_.begin, std::move(values_)};
}

void ConfigScanner::read_text() {
  while (true) {
    read_lines();
    if (!in_comment_) break;
    in_comment_ = false;  // the line a comment held has been read
    // Reading goes on from the comment's end, with the whole text in reach again.
    end_ = text_.size();
  }
}

void ConfigScanner::read_lines() {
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
    // If neither reader below moves pos_, the rest of the line is skipped, at least one byte, so
    // the loop cannot stall.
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

void ConfigScanner::open_comment() {
  ++pos_;
  // Inside a comment a further "#" is only stepped over, so "## token = x" reads like "# token =
  // x".
  if (!in_comment_) read_to_comment_end();
}

void ConfigScanner::read_to_comment_end() {
  end_ = line_end(pos_);
  in_comment_ = true;
}

void ConfigScanner::read_rest_of_line() {
  while (!at_end() && peek() != '\n' && peek() != '#') ++pos_;
}

auto ConfigScanner::read_key_part(KeyReading reading) -> std::optional<KeyPart> {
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

Credential ConfigScanner::credential_of_part(const KeyPart& part) {
  if (part.quote != '"') return credential_named(part.raw);
  return credential_named(TomlStringValue(part.raw, TomlStringKind::Basic).value());
}

// A cheap filter ahead of the full rule of names: a part without "env" in any letter case is
// passed over, but one with escapes may spell it only once decoded, so it goes on to the full
// rule.
bool ConfigScanner::may_name_variables(const KeyPart& part) {
  if (part.quote == '"' && part.raw.find('\\') != std::string_view::npos) return true;
  for (std::size_t at = 0; at + 3 <= part.raw.size(); ++at) {
    if (iequals_ascii(part.raw.substr(at, 3), "env")) return true;
  }
  return false;
}

auto ConfigScanner::read_dotted_key(KeyReading reading) -> std::optional<DottedKey> {
  std::optional<DottedKey> key;
  while (true) {
    skip_blanks();
    const auto part = read_key_part(reading);
    if (!part) break;
    // Only the parts before the last are judged here, and once one names a variable the flag stays
    // set; the callers judge the last part themselves.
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

bool ConfigScanner::at_key_value() {
  const std::size_t start = pos_;
  // Looking records nothing, so a key that is then read for good is not noted twice.
  const bool found = read_dotted_key(KeyReading::Look) && (skip_blanks(), peek() == '=');
  pos_ = start;
  return found;
}

void ConfigScanner::read_table_header() {
  ++pos_;
  if (peek() == '[') ++pos_;
  const std::optional<DottedKey> key = read_dotted_key(KeyReading::Read);
  // A commented-out header must not change the table that the live keys below it stand under.
  if (in_comment_) return;
  table_ = key && (key->under_name_of || credential_of_part(key->last) == Credential::NameOf)
               ? Credential::NameOf
               : Credential::No;
}

std::optional<Credential> ConfigScanner::read_key_and_equals() {
  const std::optional<DottedKey> key = read_dotted_key(KeyReading::Read);
  if (!key) return std::nullopt;
  skip_blanks();
  // pos_ is already past the key here; read_lines then skips what is left of the line.
  if (peek() != '=') return std::nullopt;
  ++pos_;
  skip_blanks();
  return key->under_name_of ? Credential::NameOf : credential_of_part(key->last);
}

void ConfigScanner::read_key_value() {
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

}  // namespace qo::config_reading
