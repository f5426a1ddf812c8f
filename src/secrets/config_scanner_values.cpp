/*
 * Reads one value at the position, quoted or bare, and decides what in it is a credential. The
 * readers settle where the value ends and leave `pos_` after it; quoted text then goes through
 * `found_string`, while bare text is judged on the spot. Either way two records result: spans into
 * the file's text, and the values themselves, which pass through `found_secret` or
 * `found_password` to the filter in `add_value`. A flag that names a credential is left in `flag_`
 * for `read_nested` to apply to the next item.
 */
#include "secrets/config_scanner.h"

#include <boost/url/pct_string_view.hpp>

#include "core/text.h"
#include "core/toml_scalar.h"
#include "secrets/credential_name.h"
#include "secrets/distinctive.h"
#include "secrets/known_secrets.h"
#include "secrets/named_credentials.h"
#include "secrets/named_pair.h"
#include "secrets/url_login.h"

namespace qo::config_reading {

void ConfigScanner::read_scalar(Credential credential, Place place) {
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

void ConfigScanner::read_string(char quote, Credential credential) {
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

void ConfigScanner::read_multi_line_string(std::string_view delimiter, Credential credential) {
  const std::size_t begin = pos_ += delimiter.size();
  const bool basic = delimiter[0] == '"';
  // Steps over a backslash and the byte after it, so an escaped quote cannot start the closing
  // delimiter. A backslash as the last byte takes the position one past the end, which is why the
  // marking below is bounded by the text's size.
  const auto step = [&](std::size_t at) { return at + (basic && text_[at] == '\\' ? 2 : 1); };
  std::vector<bool>& unended = unended_[basic ? 0 : 1];
  while (!at_end() && (unended.empty() || !unended[pos_])) {
    if (looking_at(delimiter)) {
      // With `"""a""""` the delimiter first matches at the quote after `a`; a fourth quote
      // follows, so `pos_` moves on by one and the value is `a"`.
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
    // Marks the bytes stepped on, not the whole range: a later search may start on a byte this one
    // skipped as escaped, and could then find an end that this one did not.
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

void ConfigScanner::read_bare_value(Credential credential, Place place) {
  const std::size_t begin = pos_;
  while (!at_end() && text_[pos_] != '\n') {
    const char c = text_[pos_];
    // On a line of its own `a#b` is one value and `a #b` ends after `a`; nested, both end at the
    // "#".
    if (place == Place::Line ? (c == '#' && pos_ > begin && is_blank(text_[pos_ - 1]))
                             : (c == ',' || c == ']' || c == '}' || c == '#')) {
      break;
    }
    ++pos_;
  }
  std::size_t end = pos_;
  while (end > begin && is_blank(text_[end - 1])) --end;
  // Nothing is consumed when a nested value starts on a stop byte, such as a stray "}" in an
  // array. `read_nested` sees that `pos_` has not moved and closes the level, which keeps its loop
  // from standing still.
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

bool ConfigScanner::bare_credential(Credential credential, std::string_view value) {
  if (credential == Credential::Yes) {
    // Under a credential's name `12345` counts and `true` does not; under `UnlessCount` both are
    // plain scalars and neither counts.
    return !is_plain_toml_scalar(value) || !is_boolean_or_time(value);
  }
  return credential == Credential::UnlessCount && !is_plain_toml_scalar(value) &&
         !is_count_text(value);
}

std::optional<TextSpan> ConfigScanner::flags_own_value(std::string_view value) {
  const std::optional<Flag> flag = read_flag(value);
  if (!flag || !flag->value || !flag_names_credential(flag->name) ||
      !holds_credential(flag->name, *flag->value)) {
    return std::nullopt;
  }
  // The value is the tail of the argument, so its start is counted back from the end:
  // `--token=abc` has 11 bytes and the value 3, giving the span 8 to 11.
  return TextSpan{value.size() - flag->value->size(), value.size()};
}

std::vector<TextSpan> ConfigScanner::named_in(std::string_view value) const {
  text_.looks() += value.size();
  return named_credential_spans(value);
}

void ConfigScanner::found_string(std::size_t begin, std::size_t end, Credential credential,
                                 TomlStringKind kind) {
  // Comes before the test for an empty string, so the text before `""` is still searched and the
  // mark still passes it.
  found_string_between(begin, end);
  if (end <= begin) return;
  const TomlStringValue read(text_.substr(begin, end - begin), kind);
  const std::string_view value = read.value();
  // The cases below exclude one another, and the whole-string one comes first so that no part of a
  // masked string is masked again. Under `NameOf`, a value that is no variable name is still tried
  // as a flag, a pair and an address.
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
  } else if (const std::optional<TextSpan> pair = named_pair_value(value)) {
    // A header or a variable handed to a program, whole ("X-API-Key: …", after "--header";
    // "GITHUB_PERSONAL_ACCESS_TOKEN=…", after "-e"): the value is the rest of the argument.
    spans_.push_back({begin + read.written_at(pair->begin), begin + read.written_at(pair->end)});
    found_secret(value.substr(pair->begin, pair->end - pair->begin));
  } else {
    for (const TextSpan& span : named_in(value)) {
      spans_.push_back({begin + read.written_at(span.begin), begin + read.written_at(span.end)});
      found_secret(value.substr(span.begin, span.end - span.begin));
    }
    if (is_credential_flag(value)) flag_ = credential_named(read_flag(value)->name);
  }
  // Runs for a secret string too: its span is already there, but the password of a login in it
  // still has to be known by itself.
  find_logins(read, begin, secret ? Credential::Yes : Credential::No);
}

void ConfigScanner::found_key_part(const KeyPart& part) {
  found_string_between(part.begin, part.begin + part.raw.size());
  if (part.raw.empty()) return;
  const TomlStringValue read(part.raw,
                             part.quote == '"' ? TomlStringKind::Basic : TomlStringKind::Literal);
  find_logins(read, part.begin, Credential::No);
}

void ConfigScanner::found_secret(std::string_view value) {
  // The caller has already recorded the span, so an address under a credential's name is masked
  // whole where it stands, yet its full text is not added to the known values.
  if (is_address(text::trim(value))) {
    // An address: its public parts are no secret; the values its query names as credentials are,
    // and the password of its login, found as every string's.
    for (const TextSpan& span : named_in(value)) {
      found_secret(value.substr(span.begin, span.end - span.begin));
    }
    return;
  }
  add_value(value);
  // A server echoes a query value decoded as often as it was sent.
  if (value.find('%') != std::string_view::npos) {
    // Text with a malformed escape, such as `50%`, gives no view to decode and is known only as
    // written; `a%2Fb` is known as `a/b` too.
    if (auto encoded = boost::urls::make_pct_string_view(value); encoded.has_value()) {
      add_value(encoded->decode());
    }
  }
  // The token of an authorization is sent, and echoed, without its scheme as well.
  if (const std::optional<std::string_view> token = scheme_token(value)) add_value(*token);
}

void ConfigScanner::found_password(std::string_view password) {
  // An overlong password is only left out of the known values; its login's span does not depend on
  // this.
  if (password.size() > kMaxKnownPasswordBytes) return;
  add_value(password);
  if (auto encoded = boost::urls::make_pct_string_view(password); encoded.has_value()) {
    add_value(encoded->decode());
  }
}

void ConfigScanner::add_value(std::string_view value) {
  // Length and distinctiveness are judged without the surrounding blanks, but the value is stored
  // with them. Repeats are let in, as when a password without escapes decodes to itself.
  const std::string_view trimmed = text::trim(value);
  if (text::has_at_least_chars(trimmed, kMinCredentialChars) && is_distinctive(trimmed)) {
    values_.emplace_back(value);
  }
}

}  // namespace qo::config_reading
