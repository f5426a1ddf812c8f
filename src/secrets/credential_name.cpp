#include "secrets/credential_name.h"

#include <algorithm>
#include <array>

#include <boost/container/small_vector.hpp>

#include "core/ascii.h"
#include "core/text.h"

namespace qo {
namespace {

// The words that name a credential, each also in the plural.
constexpr std::array<std::string_view, 16> kCredentialWords = {
    "key",        "token", "secret",        "password", "passwd",    "pass", "passphrase", "pwd",
    "credential", "auth",  "authorization", "cookie",   "signature", "sig",  "bearer",     "pat"};
// A word that says what a key, a token or a secret opens, when written together with it
// ("apikey", "authtoken").
constexpr std::array<std::string_view, 8> kOpens = {"api",     "access",  "auth",    "secret",
                                                    "private", "session", "refresh", "client"};
constexpr std::array<std::string_view, 3> kOpened = {"key", "token", "secret"};
// Words after a credential's word that only say in what form its value is written.
constexpr std::array<std::string_view, 14> kForms = {"base", "value", "data",    "raw",   "string",
                                                     "text", "bytes", "hex",     "b64",   "base64",
                                                     "pem",  "json",  "encoded", "header"};
// Words before "key" that make it a key of an order, an index or a keyboard.
constexpr std::array<std::string_view, 12> kOrderingKeys = {
    "sort",  "order",  "primary", "foreign", "partition", "cache",
    "group", "lookup", "index",   "unique",  "hot",       "shortcut"};
// Words before "token" or "tokens" that make it a count of a model's tokens.
constexpr std::array<std::string_view, 7> kCountWords = {"max", "min",    "maximum", "minimum",
                                                         "num", "number", "total"};
// Words that say a count has no number.
constexpr std::array<std::string_view, 9> kNoNumber = {
    "unlimited", "auto", "none", "null", "default", "off", "inf", "infinity", "unset"};

template <std::size_t N>
bool is_one_of(std::string_view word, const std::array<std::string_view, N>& words) {
  return std::ranges::any_of(words, [word](std::string_view w) { return iequals_ascii(word, w); });
}

bool is_word_byte(char c) {
  return is_ascii_letter(c) || is_ascii_digit(c) || static_cast<unsigned char>(c) >= 0x80;
}

// The words of a name, without the words of digits alone and without the digits that end a word.
// Names hold a few words: these stay in place, with no allocation, for a store of many names.
using Words = boost::container::small_vector<std::string_view, 8>;

Words words_of(std::string_view name) {
  Words words;
  std::size_t start = 0;
  const auto close = [&](std::size_t end) {
    std::string_view word = name.substr(start, end - start);
    while (!word.empty() && is_ascii_digit(word.back())) word.remove_suffix(1);
    if (!word.empty()) words.push_back(word);
  };
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (!is_word_byte(c)) {
      close(i);
      start = i + 1;
    } else if (i > start && is_ascii_lower(name[i - 1]) && is_ascii_upper(c)) {
      close(i);
      start = i;
    }
  }
  close(name.size());
  return words;
}

// The credential's word a word names, singular: itself, its plural, or the word written together
// with what it opens. Empty when the word names none.
struct Named {
  std::string_view word;
  bool plural = false;
};

// `word` as `credential` itself or its plural, in any letter case; nothing when it is neither.
std::optional<Named> as_word(std::string_view word, std::string_view credential) {
  if (iequals_ascii(word, credential)) return Named{credential, false};
  if (word.size() == credential.size() + 1 && iends_with_ascii(word, "s") &&
      iequals_ascii(word.substr(0, credential.size()), credential)) {
    return Named{credential, true};
  }
  return std::nullopt;
}

std::optional<Named> credential_word(std::string_view word) {
  for (std::string_view credential : kCredentialWords) {
    if (auto named = as_word(word, credential)) return named;
  }
  for (std::string_view opens : kOpens) {
    if (word.size() <= opens.size() || !iequals_ascii(word.substr(0, opens.size()), opens)) {
      continue;
    }
    const std::string_view rest = word.substr(opens.size());
    for (std::string_view opened : kOpened) {
      if (auto named = as_word(rest, opened)) return named;
    }
  }
  return std::nullopt;
}

bool says_name_of(const Words& words) {
  if (words.size() > 1 && iequals_ascii(words.front(), "env")) return true;
  if (words.size() < 2) return false;
  const std::string_view last = words.back();
  return iequals_ascii(words[words.size() - 2], "env") &&
         (iequals_ascii(last, "var") || iequals_ascii(last, "vars") ||
          iequals_ascii(last, "variable") || iequals_ascii(last, "variables"));
}

// Decimal digits with "_" or "," between groups; at least one digit.
std::size_t digits_at(std::string_view text, std::size_t at, int base) {
  const std::size_t start = at;
  while (at < text.size()) {
    const char c = text[at];
    const int value = hex_digit_value(c);
    if (value >= 0 && value < base) {
      ++at;
    } else if ((c == '_' || c == ',') && at > start && at + 1 < text.size() &&
               hex_digit_value(text[at + 1]) >= 0 && hex_digit_value(text[at + 1]) < base) {
      ++at;
    } else {
      break;
    }
  }
  return at - start;
}

bool is_number_text(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  if (iequals_ascii(text, "inf") || iequals_ascii(text, "nan")) return true;
  if (text.size() > 2 && text[0] == '0') {
    const char kind = ascii_lower(text[1]);
    const int base = kind == 'x' ? 16 : kind == 'o' ? 8 : kind == 'b' ? 2 : 0;
    if (base != 0) {
      const std::size_t n = digits_at(text, 2, base);
      return n > 0 && n + 2 == text.size();
    }
  }
  std::size_t at = digits_at(text, 0, 10);
  if (at == 0) return false;
  if (at < text.size() && text[at] == '.') {
    const std::size_t fraction = digits_at(text, at + 1, 10);
    if (fraction == 0) return false;
    at += 1 + fraction;
  }
  if (at < text.size() && ascii_lower(text[at]) == 'e') {
    std::size_t exponent = at + 1;
    if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
    const std::size_t n = digits_at(text, exponent, 10);
    if (n == 0) return false;
    at = exponent + n;
  }
  // A unit of thousands, millions or billions: "32k", "128K", "1M".
  if (at + 1 == text.size()) {
    const char unit = ascii_lower(text[at]);
    return unit == 'k' || unit == 'm' || unit == 'b' || unit == 'g';
  }
  return at == text.size();
}

// Whether the name holds the first three letters of a word that names a credential or "env", in
// any letter case: a name without any is told at once, read once, for a file or a store of many.
bool may_name_any(std::string_view name) {
  const auto is = [&](std::size_t at, char a, char b) {
    return ascii_lower(name[at + 1]) == a && ascii_lower(name[at + 2]) == b;
  };
  for (std::size_t at = 0; at + 3 <= name.size(); ++at) {
    switch (ascii_lower(name[at])) {
      case 'k':
        if (is(at, 'e', 'y')) return true;
        break;
      case 't':
        if (is(at, 'o', 'k')) return true;
        break;
      case 's':
        if (is(at, 'e', 'c') || is(at, 'i', 'g')) return true;
        break;
      case 'p':
        if (is(at, 'a', 's') || is(at, 'w', 'd') || is(at, 'a', 't')) return true;
        break;
      case 'c':
        if (is(at, 'r', 'e') || is(at, 'o', 'o')) return true;
        break;
      case 'a':
        if (is(at, 'u', 't')) return true;
        break;
      case 'b':
        if (is(at, 'e', 'a')) return true;
        break;
      case 'e':
        if (is(at, 'n', 'v')) return true;
        break;
      default: break;
    }
  }
  return false;
}

}  // namespace

NameHolds what_name_holds(std::string_view name) {
  if (!may_name_any(name)) return NameHolds::Other;
  const Words words = words_of(name);
  if (words.empty()) return NameHolds::Other;
  if (says_name_of(words)) return NameHolds::NameOf;
  std::size_t head = words.size() - 1;
  while (head > 0 && is_one_of(words[head], kForms)) --head;
  const std::optional<Named> named = credential_word(words[head]);
  if (!named) return NameHolds::Other;
  const auto before = [&](const auto& list) {
    return std::any_of(words.begin(), words.begin() + static_cast<long>(head),
                       [&](std::string_view word) { return is_one_of(word, list); });
  };
  // The key of a variable: its name.
  if (head > 0 && iequals_ascii(words[head - 1], "env")) return NameHolds::NameOf;
  if (named->word == "key" && head > 0 && is_one_of(words[head - 1], kOrderingKeys)) {
    return NameHolds::Other;
  }
  if (named->word == "token") {
    if (before(kCountWords)) return NameHolds::Other;
    if (named->plural) return NameHolds::CountOrCredential;
  }
  return NameHolds::Credential;
}

bool names_credential(std::string_view name) {
  const NameHolds holds = what_name_holds(name);
  return holds == NameHolds::Credential || holds == NameHolds::CountOrCredential;
}

bool is_count_text(std::string_view text) {
  text = text::trim(text);
  return is_one_of(text, kNoNumber) || is_number_text(text);
}

bool holds_credential(std::string_view name, std::string_view value) {
  if (text::trim(value).empty()) return false;
  switch (what_name_holds(name)) {
    case NameHolds::Credential: return true;
    case NameHolds::CountOrCredential: return !is_count_text(value);
    default: return false;
  }
}

std::optional<Flag> read_flag(std::string_view word) {
  std::size_t at = 0;
  while (at < word.size() && at < 2 && word[at] == '-') ++at;
  if (at == 0 || at >= word.size() || !is_ascii_letter(word[at])) return std::nullopt;
  const std::size_t begin = at;
  while (at < word.size() && (is_ascii_letter(word[at]) || is_ascii_digit(word[at]) ||
                              word[at] == '_' || word[at] == '-' || word[at] == '.')) {
    ++at;
  }
  Flag flag{word.substr(begin, at - begin), std::nullopt};
  if (at == word.size()) return flag;
  if (word[at] != '=') return std::nullopt;
  flag.value = word.substr(at + 1);
  return flag;
}

bool flag_names_credential(std::string_view flag_name) {
  const Words words = words_of(flag_name);
  if (!words.empty() && iequals_ascii(words.front(), "no")) return false;
  return names_credential(flag_name);
}

bool is_credential_flag(std::string_view word) {
  const std::optional<Flag> flag = read_flag(word);
  return flag && !flag->value && flag_names_credential(flag->name);
}

}  // namespace qo
