#include "secrets/named_credentials.h"

#include <algorithm>
#include <array>
#include <optional>

#include <boost/url/pct_string_view.hpp>

#include "core/ascii.h"
#include "secrets/credential_name.h"

namespace qo {
namespace {

constexpr std::string_view kMasked = "[REDACTED]";

bool is_control(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}
bool is_blank(char c) {
  return c == ' ' || c == '\t';
}
bool is_quote(char c) {
  return c == '"' || c == '\'';
}

bool is_param_name_byte(char c) {
  return is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || c == '-' || c == '.' || c == '~' ||
         c == '[' || c == ']' || c == '%';
}
bool ends_param_value(char c) {
  return c == ' ' || is_control(c) || c == '&' || c == '#' || is_quote(c) || c == '\\' ||
         c == '<' || c == '>' || c == '`';
}

bool is_flag_name_byte(char c) {
  return is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || c == '-' || c == '.';
}
// What may stand right before a flag: the start of a word.
bool begins_word_after(char c) {
  return c == ' ' || is_control(c) || is_quote(c) || c == '(' || c == '[' || c == '{' || c == ',' ||
         c == '=';
}
// What may stand right after a flag's name: the end of its word.
bool ends_word(char c) {
  return c == ' ' || is_control(c) || is_quote(c) || c == ',' || c == ')' || c == ']' || c == '}';
}

// The bytes a query parameter ("?", "&", ";" before its name) or a flag ("-") may begin at.
constexpr std::array<char, 4> kMayBegin = {'?', '&', ';', '-'};

bool masks(std::string_view name, std::string_view value) {
  return !value.empty() && !value.starts_with(kMasked) && holds_credential(name, value);
}

// Reads a text once from its start. A value is read only after a name that holds a credential,
// and one read and left (a count, or a value masked already, of which only the mask's own bytes
// are read) holds no name of its own: every byte is looked at a bounded number of times.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {
    for (std::size_t i = 0; i < kMayBegin.size(); ++i) next_[i] = text_.find(kMayBegin[i]);
  }

  std::vector<TextSpan> scan() {
    std::vector<TextSpan> spans;
    std::size_t at = 0;
    while ((at = next_that_may_begin(at)) < text_.size()) {
      const char c = text_[at];
      std::size_t next = at + 1;
      std::optional<TextSpan> value;
      if (c == '?' || c == '&' || c == ';') {
        value = query_parameter(at + 1, next);
      } else if (c == '-' && (at == 0 || begins_word_after(text_[at - 1]))) {
        value = flag(at, next);
      }
      if (value) {
        spans.push_back(*value);
        next = value->end;
      }
      at = next;
    }
    return spans;
  }

 private:
  // Where the next byte at or after `at` stands that may begin a parameter or a flag. Every text
  // the program shows passes here: each of those bytes is searched for by itself, and where the
  // next one stands is kept until the reading passes it.
  std::size_t next_that_may_begin(std::size_t at) {
    std::size_t nearest = std::string_view::npos;
    for (std::size_t i = 0; i < kMayBegin.size(); ++i) {
      if (next_[i] != std::string_view::npos && next_[i] < at)
        next_[i] = text_.find(kMayBegin[i], at);
      nearest = std::min(nearest, next_[i]);
    }
    return nearest;
  }

  std::string_view part(TextSpan span) const {
    return text_.substr(span.begin, span.end - span.begin);
  }

  // The value of the parameter whose name begins at `begin`, when it is a credential's; `next` is
  // set past the name.
  std::optional<TextSpan> query_parameter(std::size_t begin, std::size_t& next) {
    std::size_t at = begin;
    while (at < text_.size() && is_param_name_byte(text_[at])) ++at;
    next = std::max(next, at);
    if (at == begin || at >= text_.size() || text_[at] != '=') return std::nullopt;
    // A name percent-encoded is read decoded ("api%5Fkey" is "api_key").
    const std::string_view written = text_.substr(begin, at - begin);
    std::string decoded;
    if (written.find('%') != std::string_view::npos) {
      if (const auto encoded = boost::urls::make_pct_string_view(written); encoded.has_value()) {
        decoded = encoded->decode();
      }
    }
    const std::string_view name = decoded.empty() ? written : decoded;
    if (!names_credential(name)) return std::nullopt;
    std::size_t end = at + 1;
    if (!text_.substr(end).starts_with(kMasked)) {
      while (end < text_.size() && !ends_param_value(text_[end])) ++end;
    }
    const TextSpan value{at + 1, end};
    if (!masks(name, part(value))) return std::nullopt;
    return value;
  }

  // The value after the flag whose dashes begin at `begin`, when it is a credential's; `next` is
  // set past the flag's name.
  std::optional<TextSpan> flag(std::size_t begin, std::size_t& next) {
    std::size_t at = begin + 1;
    if (at < text_.size() && text_[at] == '-') ++at;
    if (at >= text_.size() || !is_ascii_letter(text_[at])) return std::nullopt;
    const std::size_t name_begin = at;
    while (at < text_.size() && is_flag_name_byte(text_[at])) ++at;
    next = at;
    const std::string_view name = text_.substr(name_begin, at - name_begin);
    if (at < text_.size() && text_[at] != '=' && !ends_word(text_[at])) return std::nullopt;
    if (!flag_names_credential(name)) return std::nullopt;
    const std::optional<std::size_t> value_begin =
        at < text_.size() && text_[at] == '=' ? std::optional(at + 1) : next_word(at);
    if (!value_begin) return std::nullopt;
    const TextSpan value = value_at(*value_begin);
    if (!masks(name, part(value))) return std::nullopt;
    return value;
  }

  // Where the word after a flag's name ending at `at` begins: after blanks on the line, or, when
  // the flag is a quoted item, after its closing quote, blanks and line ends and a comma. Nothing
  // when no word follows, or the word is a flag.
  std::optional<std::size_t> next_word(std::size_t at) const {
    const bool item = at < text_.size() && is_quote(text_[at]);
    if (item) ++at;
    const std::size_t gap = at;
    const auto skip = [&] {
      while (at < text_.size() && (is_blank(text_[at]) || (item && is_control(text_[at])))) ++at;
    };
    skip();
    if (item && at < text_.size() && text_[at] == ',') {
      ++at;
      skip();
    }
    // The next item of a list is quoted as the flag is.
    if (at == gap || at >= text_.size() || (item && !is_quote(text_[at]))) return std::nullopt;
    const std::size_t word = is_quote(text_[at]) ? at + 1 : at;
    if (word + 1 < text_.size() && text_[word] == '-' &&
        (text_[word + 1] == '-' || is_ascii_letter(text_[word + 1]))) {
      return std::nullopt;
    }
    return at;
  }

  // The value that begins at `at`: to the end of its quotes (or its line), or to the next blank,
  // control character or quote. A value masked already is read no further than its mask.
  TextSpan value_at(std::size_t at) const {
    const bool quoted = at < text_.size() && is_quote(text_[at]);
    const std::size_t begin = quoted ? at + 1 : at;
    if (text_.substr(begin).starts_with(kMasked)) return {begin, begin + kMasked.size()};
    std::size_t end = begin;
    if (quoted) {
      while (end < text_.size() && text_[end] != text_[at] && text_[end] != '\n') ++end;
    } else {
      while (end < text_.size() && text_[end] != ' ' && !is_control(text_[end]) &&
             !is_quote(text_[end])) {
        ++end;
      }
    }
    return {begin, end};
  }

  std::string_view text_;
  // Where each byte of `kMayBegin` stands next, as far as searched.
  std::array<std::size_t, kMayBegin.size()> next_{};
};

}  // namespace

std::vector<TextSpan> named_credential_spans(std::string_view text) {
  return Scanner(text).scan();
}

std::string mask_named_credentials(std::string text) {
  const std::vector<TextSpan> spans = named_credential_spans(text);
  if (spans.empty()) return text;
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (const TextSpan& span : spans) {
    out.append(text, from, span.begin - from);
    out.append(kMasked);
    from = span.end;
  }
  out.append(text, from);
  return out;
}

}  // namespace qo
