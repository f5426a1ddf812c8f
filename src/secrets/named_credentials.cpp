#include "secrets/named_credentials.h"

#include <algorithm>
#include <array>
#include <optional>

#include <boost/url/pct_string_view.hpp>

#include "core/ascii.h"
#include "core/text.h"
#include "secrets/credential_name.h"
#include "secrets/masked_spans.h"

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

// A pair's name: a word of letters, digits, "_", "-", "." and the bytes of any letter beyond
// ASCII, read back from its separator no further than this.
constexpr std::size_t kMaxPairName = 128;
bool is_pair_name_byte(char c) {
  return is_flag_name_byte(c) || static_cast<unsigned char>(c) >= 0x80;
}
// What ends a pair's value written without quotes: as a named value ends in the patterns, and
// the end of the table or list it stands in ("{"pin": 1234}").
bool ends_pair_value(char c) {
  return c == ' ' || is_control(c) || is_quote(c) || c == '&' || c == ',' || c == '}' || c == ']';
}
// What ends a cookie's value: the next pair, or the end of the header.
bool ends_cookie_value(char c) {
  return c == ';' || ends_pair_value(c);
}
// A value that only says yes, no or nothing, or a date ("1979-05-27", "1979-05-27T07:32:00Z"),
// holds no credential.
bool says_no_secret(std::string_view value) {
  if (value == "true" || value == "false" || value == "null") return true;
  const auto digits = [&](std::size_t from, std::size_t n) {
    return std::all_of(value.begin() + static_cast<long>(from),
                       value.begin() + static_cast<long>(from + n), is_ascii_digit);
  };
  return value.size() >= 10 && digits(0, 4) && value[4] == '-' && digits(5, 2) && value[7] == '-' &&
         digits(8, 2) && std::all_of(value.begin() + 10, value.end(), [](char c) {
           return is_ascii_digit(c) || c == ':' || c == '.' || c == '-' || c == '+' || c == 'T' ||
                  c == 't' || c == 'Z' || c == 'z';
         });
}

// The bytes a query parameter ("?", "&", ";" before its name), a flag ("-") or a pair's separator
// ("=", ":") may stand at.
constexpr std::array<char, 6> kMayBegin = {'?', '&', ';', '-', '=', ':'};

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
    std::size_t at = 0;
    while ((at = next_that_may_begin(at)) < text_.size()) {
      const char c = text_[at];
      std::size_t next = at + 1;
      std::optional<TextSpan> value;
      if (c == '=' || c == ':') {
        value = pair(at, next);
      } else if (c == '?' || c == '&' || c == ';') {
        value = query_parameter(at + 1, next);
      } else if (c == '-' && (at == 0 || begins_word_after(text_[at - 1]))) {
        value = flag(at, next);
      }
      if (value) {
        spans_.push_back(*value);
        next = value->end;
      }
      if (!spans_.empty()) next = std::max(next, spans_.back().end);
      at = next;
    }
    return std::move(spans_);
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

  // The length of the white-space character beyond ASCII at `at` (a no-break space, a line
  // separator, …: each 2 or 3 bytes in UTF-8), 0 for none.
  std::size_t wide_space_at(std::size_t at) const {
    const auto byte = [this](std::size_t i) { return static_cast<unsigned char>(text_[i]); };
    const auto follows = [&](std::size_t i) {
      return i < text_.size() && (byte(i) & 0xC0) == 0x80;
    };
    if ((byte(at) & 0xE0) == 0xC0 && follows(at + 1)) {
      return text::is_space(((byte(at) & 0x1Fu) << 6) | (byte(at + 1) & 0x3Fu)) ? 2 : 0;
    }
    if ((byte(at) & 0xF0) == 0xE0 && follows(at + 1) && follows(at + 2)) {
      return text::is_space(((byte(at) & 0x0Fu) << 12) | ((byte(at + 1) & 0x3Fu) << 6) |
                            (byte(at + 2) & 0x3Fu))
                 ? 3
                 : 0;
    }
    return 0;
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

  // The value of the pair whose separator ("=" or ":") stands at `sep`, when its name, written
  // before it (after blanks, in quotes or not), holds a credential: "name=value", "name: value",
  // ""name": "value"", "name = 'value'". The cookies of a "Cookie" header are each masked, and
  // the first of a "Set-Cookie" header (what follows it only says how it is kept). `next` is set
  // past what was read.
  std::optional<TextSpan> pair(std::size_t sep, std::size_t& next) {
    const char c = text_[sep];
    const std::size_t after = sep + 1;
    // A comparison, a scope or an address's scheme: "==", "::", "://".
    if (after < text_.size() &&
        (text_[after] == '=' || (c == ':' && (text_[after] == ':' || text_[after] == '/')))) {
      next = after + 1;
      return std::nullopt;
    }
    // The pairs of an inline table under a name that holds other names ("env_http_headers = {
    // "X-Key" = "GW_KEY" }") name variables, no credential.
    if (sep < names_table_end_) return std::nullopt;
    const std::optional<std::string_view> name = pair_name(sep);
    std::size_t at = after;
    while (at < text_.size() && is_blank(text_[at])) ++at;
    if (name && at < text_.size() && text_[at] == '{' &&
        what_name_holds(*name) == NameHolds::NameOf) {
      names_table_end_ = text_.find_first_of("}\n", at);
      if (names_table_end_ == std::string_view::npos) names_table_end_ = text_.size();
      next = at + 1;
      return std::nullopt;
    }
    // "keys" alone lists the names of keys (a table's, a file's: "keys: model, model_providers").
    if (!name || iequals_ascii(*name, "keys") || !names_credential(*name)) return std::nullopt;
    if (c == ':' && (iequals_ascii(*name, "cookie") || iequals_ascii(*name, "set-cookie"))) {
      next = cookies(at, iequals_ascii(*name, "cookie"));
      return std::nullopt;
    }
    if (at >= text_.size() || text_[at] == '{' || text_[at] == '[') return std::nullopt;
    // A file's name before a colon ("auth.json: absent") and a colon that begins a sentence
    // ("MY_API_KEY: not a plain variable name") say something of a name, not its value.
    const bool quoted_name = is_quote(text_[sep - 1]) || is_blank(text_[sep - 1]);
    if (c == ':' && !quoted_name && name->find('.') != std::string_view::npos) return std::nullopt;
    const TextSpan value = pair_value(at);
    if (c == ':' && !is_quote(text_[at]) && value.end + 1 < text_.size() &&
        is_blank(text_[value.end]) && is_pair_name_byte(text_[value.end + 1])) {
      return std::nullopt;
    }
    if (says_no_secret(part(value)) || !masks(*name, part(value))) return std::nullopt;
    // The word before a blank in an authorization header is its scheme: the credentials after
    // it, where the patterns leave them, are masked already ("Basic [REDACTED]").
    if ((iequals_ascii(*name, "authorization") || iequals_ascii(*name, "proxy-authorization")) &&
        value.end < text_.size() && is_blank(text_[value.end])) {
      return std::nullopt;
    }
    return value;
  }

  // The name that ends before the separator at `sep`, read back over blanks and a closing quote
  // (escaped too, as a JSON text quoted in another shows it), which its opening quote must match.
  // Nothing for no name, one longer than is read, or one that begins with "-" (a flag's, read by
  // the flag's rule). No byte is read back past the separator or the value before it, so each is
  // read back at most once.
  std::optional<std::string_view> pair_name(std::size_t sep) const {
    const std::size_t floor = spans_.empty() ? 0 : spans_.back().end;
    std::size_t end = sep;
    while (end > floor && is_blank(text_[end - 1])) --end;
    std::string_view quote;
    if (end > floor && is_quote(text_[end - 1])) {
      const std::size_t escaped = end - 1 > floor && text_[end - 2] == '\\' ? 1 : 0;
      quote = text_.substr(end - 1 - escaped, 1 + escaped);
      end -= quote.size();
    }
    std::size_t begin = end;
    while (begin > floor && end - begin < kMaxPairName && is_pair_name_byte(text_[begin - 1]))
      --begin;
    if (begin == end || text_[begin] == '-' || (begin > 0 && is_pair_name_byte(text_[begin - 1])))
      return std::nullopt;
    if (!quote.empty() && !text_.substr(0, begin).ends_with(quote)) return std::nullopt;
    return text_.substr(begin, end - begin);
  }

  // The value of a pair that begins at `at`: to the end of its quotes on its line (escaped quotes
  // too), or to what ends a value written without.
  TextSpan pair_value(std::size_t at) const {
    std::string_view quote;
    if (at < text_.size() && is_quote(text_[at])) {
      quote = text_.substr(at, 1);
    } else if (at + 1 < text_.size() && text_[at] == '\\' && is_quote(text_[at + 1])) {
      quote = text_.substr(at, 2);
    }
    const std::size_t begin = at + quote.size();
    if (text_.substr(begin).starts_with(kMasked)) return {begin, begin + kMasked.size()};
    std::size_t end = begin;
    if (!quote.empty()) {
      while (end < text_.size() && text_[end] != '\n' && !text_.substr(end).starts_with(quote)) {
        ++end;
      }
    } else {
      while (end < text_.size() && !ends_pair_value(text_[end]) && wide_space_at(end) == 0) ++end;
    }
    return {begin, end};
  }

  // Masks the values of the cookies that begin at `at`, each "name=value" and "; " between them,
  // all of them or the first; answers where the reading ends.
  std::size_t cookies(std::size_t at, bool all) {
    while (at < text_.size()) {
      const std::size_t name = at;
      while (at < text_.size() && text_[at] != '=' && !ends_cookie_value(text_[at])) ++at;
      if (at == name || at >= text_.size() || text_[at] != '=') break;
      const std::size_t begin = ++at;
      if (text_.substr(begin).starts_with(kMasked)) {
        at += kMasked.size();
      } else {
        while (at < text_.size() && !ends_cookie_value(text_[at])) ++at;
        if (at > begin) spans_.push_back({begin, at});
      }
      if (!all || at >= text_.size() || text_[at] != ';') break;
      ++at;
      while (at < text_.size() && is_blank(text_[at])) ++at;
    }
    return at;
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
  std::vector<TextSpan> spans_;
  // Where the inline table of names the scan is in ends.
  std::size_t names_table_end_ = 0;
};

}  // namespace

std::vector<TextSpan> named_credential_spans(std::string_view text) {
  return Scanner(text).scan();
}

std::string mask_named_credentials(std::string text) {
  const std::vector<TextSpan> spans = named_credential_spans(text);
  return spans.empty() ? text : masked_at(text, spans);
}

}  // namespace qo
