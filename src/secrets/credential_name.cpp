#include "secrets/credential_name.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include <boost/container/small_vector.hpp>
#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include "core/ascii.h"
#include "core/case_mapping.h"
#include "core/text.h"
#include "secrets/credential_name_table.h"

namespace qo {

const CredentialNameTable& credential_name_table() {
  static const CredentialNameTable table = [] {
    auto parsed = json::parse(embedded_credential_names_text());
    auto read = parsed ? json::read<CredentialNameTable>(*parsed)
                       : Result<CredentialNameTable>(parsed.error());
    if (!read) {
      // The table is built in: a table that cannot be read is a fault of the build itself.
      std::fprintf(stderr, "the built-in table of credential names cannot be read: %s\n",
                   read.error().message().c_str());
      std::abort();
    }
    return std::move(*read);
  }();
  return table;
}

namespace {

// A name's letters in one letter case, as the table's words are compared: ASCII at once, and a
// name in other letters ("CONTRASEÑA", "ПАРОЛЬ") by the full Unicode mapping.
using Folded = boost::container::small_vector<char, 64>;

void append_folded(Folded& out, std::string_view text) {
  if (std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    for (const char c : text) out.push_back(ascii_lower(c));
    return;
  }
  const std::string lower = to_lower_full(text);
  out.insert(out.end(), lower.begin(), lower.end());
}

std::string folded(std::string_view text) {
  Folded out;
  append_folded(out, text);
  return std::string(out.begin(), out.end());
}

void index_by_last(const std::vector<std::string>& words,
                   std::array<std::vector<std::uint8_t>, 256>& by_last) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (!words[i].empty()) {
      by_last[static_cast<unsigned char>(words[i].back())].push_back(static_cast<std::uint8_t>(i));
    }
  }
}

// The table as the rule reads it: every word in one letter case, and the first three letters of
// every word a name must hold to name anything.
struct Rule {
  // The table's lists, each word folded.
  CredentialNameTable words;
  // The indexes in `words.longWords` and in `words.shortWords` of the words that end with each
  // byte: a name's letters are compared only with the words that end as they do.
  std::array<std::vector<std::uint8_t>, 256> long_by_last;
  std::array<std::vector<std::uint8_t>, 256> short_by_last;
  // For each two letters (as 27 * first + second, 26 standing for none), the third letters that
  // make the first three letters of a word of the table, a bit each.
  std::array<std::uint32_t, 27 * 27> third_letters{};
  // A word of the table that is not three ASCII letters or more at its start: every name is read.
  bool read_every_name = false;

  explicit Rule(const CredentialNameTable& table) : words(table) {
    boost::mp11::mp_for_each<
        boost::describe::describe_members<CredentialNameTable, boost::describe::mod_public>>(
        [&](auto member) {
          auto& field = words.*member.pointer;
          if constexpr (std::is_same_v<std::decay_t<decltype(field)>, std::string>) {
            field = folded(field);
          } else {
            for (std::string& word : field) word = folded(word);
          }
        });
    const auto mark = [&](std::string_view word) {
      // A name holding a word with letters beyond ASCII holds such bytes, and is read in full.
      if (std::ranges::any_of(word, [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        return;
      }
      const auto letter = [&](std::size_t at) { return static_cast<unsigned>(word[at] - 'a'); };
      if (word.size() < 3 || letter(0) >= 26 || letter(1) >= 26 || letter(2) >= 26) {
        read_every_name = true;
        return;
      }
      third_letters[letter(0) * 27 + letter(1)] |= 1U << letter(2);
    };
    for (const std::string& word : words.longWords) mark(word);
    for (const std::string& word : words.shortWords) mark(word);
    index_by_last(words.longWords, long_by_last);
    index_by_last(words.shortWords, short_by_last);
    mark(words.nameOfFirst);
  }
};

const Rule& rule() {
  static const Rule built(credential_name_table());
  return built;
}

bool is_one_of(std::string_view word, const std::vector<std::string>& words) {
  return std::ranges::any_of(words, [word](std::string_view w) { return iequals_ascii(word, w); });
}

bool is_word_byte(char c) {
  return is_ascii_letter(c) || is_ascii_digit(c) || static_cast<unsigned char>(c) >= 0x80;
}

// Whether the upper-case letter at `at` begins a word after an acronym: an upper-case letter stands
// before it and a lower-case run after it that is more than the "s" of a plural ("SQLPassword",
// "GHToken"; not "PINs", "APIs").
bool ends_acronym_at(std::string_view name, std::size_t at) {
  if (at == 0 || at + 1 >= name.size()) return false;
  if (!is_ascii_upper(name[at - 1]) || !is_ascii_upper(name[at]) || !is_ascii_lower(name[at + 1])) {
    return false;
  }
  const bool plural =
      name[at + 1] == 's' && (at + 2 == name.size() || !is_ascii_lower(name[at + 2]));
  return !plural;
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
    } else if (i > start &&
               ((is_ascii_lower(name[i - 1]) && is_ascii_upper(c)) || ends_acronym_at(name, i))) {
      close(i);
      start = i;
    }
  }
  close(name.size());
  return words;
}

// The credential's word a name's head names, singular, and whether it names it in the plural.
struct Named {
  std::string_view word;
  bool plural = false;
};

// `word` is `credential` or its plural, after nothing or after one of `opens`.
std::optional<Named> as_short_word(std::string_view word, std::string_view credential,
                                   const std::vector<std::string>& opens) {
  std::string_view rest = word;
  bool plural = false;
  if (!rest.ends_with(credential) && rest.ends_with('s')) {
    rest.remove_suffix(1);
    plural = true;
  }
  if (!rest.ends_with(credential)) return std::nullopt;
  rest.remove_suffix(credential.size());
  if (!rest.empty() &&
      !std::ranges::any_of(opens, [rest](std::string_view o) { return rest == o; })) {
    return std::nullopt;
  }
  return Named{credential, plural};
}

// The credential's word the head names: a long word that ends the name's letters up to the head's
// end, or a short word that makes up the head, alone or after a word that says what it opens.
std::optional<Named> credential_word(const Words& words, std::size_t head) {
  const Rule& r = rule();
  Folded folded_letters;
  for (std::size_t i = 0; i <= head; ++i) append_folded(folded_letters, words[i]);
  const std::string_view letters(folded_letters.data(), folded_letters.size());
  const std::string_view singular =
      letters.ends_with('s') ? letters.substr(0, letters.size() - 1) : std::string_view();
  const auto last = [](std::string_view text) { return static_cast<unsigned char>(text.back()); };
  for (const std::string_view text : {letters, singular}) {
    if (text.empty()) continue;
    for (const std::uint8_t i : r.long_by_last[last(text)]) {
      if (text.ends_with(r.words.longWords[i]))
        return Named{r.words.longWords[i], text == singular};
    }
  }
  Folded folded_head;
  append_folded(folded_head, words[head]);
  const std::string_view head_word(folded_head.data(), folded_head.size());
  const std::string_view head_singular =
      head_word.ends_with('s') ? head_word.substr(0, head_word.size() - 1) : std::string_view();
  for (const std::string_view text : {head_word, head_singular}) {
    if (text.empty()) continue;
    for (const std::uint8_t i : r.short_by_last[last(text)]) {
      if (auto named = as_short_word(head_word, r.words.shortWords[i], r.words.opens)) return named;
    }
  }
  return std::nullopt;
}

bool says_name_of(const Words& words) {
  const Rule& r = rule();
  if (words.size() > 1 && iequals_ascii(words.front(), r.words.nameOfFirst)) return true;
  if (words.size() < 2) return false;
  return iequals_ascii(words[words.size() - 2], r.words.nameOfFirst) &&
         is_one_of(words.back(), r.words.nameOfLast);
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

// Whether the name holds the first three letters of a word of the table, in any letter case, or a
// byte beyond ASCII: a name without any is told at once, read once, for a file or a store of many.
bool may_name_any(std::string_view name) {
  const Rule& r = rule();
  if (r.read_every_name) return true;
  // The two letters before the byte read (26 for none), as a name is read once from its start.
  unsigned before_last = 26;
  unsigned last = 26;
  for (const char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
    const auto letter = static_cast<unsigned>(ascii_lower(c) - 'a');
    if (letter >= 26) {
      before_last = last = 26;
      continue;
    }
    if (((r.third_letters[before_last * 27 + last] >> letter) & 1U) != 0) return true;
    before_last = last;
    last = letter;
  }
  return false;
}

}  // namespace

NameHolds what_name_holds(std::string_view name) {
  if (!may_name_any(name)) return NameHolds::Other;
  const Words words = words_of(name);
  if (words.empty()) return NameHolds::Other;
  if (says_name_of(words)) return NameHolds::NameOf;
  const Rule& r = rule();
  std::size_t head = words.size() - 1;
  while (head > 0 && is_one_of(words[head], r.words.forms)) --head;
  const std::optional<Named> named = credential_word(words, head);
  if (!named) return NameHolds::Other;
  const auto before = [&](const std::vector<std::string>& list) {
    return std::any_of(words.begin(), words.begin() + static_cast<long>(head),
                       [&](std::string_view word) { return is_one_of(word, list); });
  };
  // The key of a variable: its name.
  if (head > 0 && iequals_ascii(words[head - 1], r.words.nameOfFirst)) return NameHolds::NameOf;
  if (named->word == r.words.orderedWord && head > 0 &&
      is_one_of(words[head - 1], r.words.orderingKeys)) {
    return NameHolds::Other;
  }
  if (named->word == r.words.countedWord) {
    if (before(r.words.countWords)) return NameHolds::Other;
    if (named->plural) return NameHolds::CountOrCredential;
  }
  return NameHolds::Credential;
}

bool names_credential(NameHolds holds) {
  return holds == NameHolds::Credential || holds == NameHolds::CountOrCredential;
}

bool names_credential(std::string_view name) {
  return names_credential(what_name_holds(name));
}

bool says_no_value(std::string_view text) {
  return is_one_of(text::trim(text), rule().words.noValueWords);
}

bool is_count_text(std::string_view text) {
  text = text::trim(text);
  return says_no_value(text) || is_number_text(text);
}
bool holds_credential(NameHolds holds, std::string_view value) {
  if (text::trim(value).empty()) return false;
  switch (holds) {
    case NameHolds::Credential: return true;
    case NameHolds::CountOrCredential: return !is_count_text(value);
    default: return false;
  }
}

bool holds_credential(std::string_view name, std::string_view value) {
  return holds_credential(what_name_holds(name), value);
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
