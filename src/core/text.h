#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/ascii.h"
#include "core/utf8.h"

// Text helpers for every module: Unicode white space, characters, lines and splitting of UTF-8
// text, and ASCII letter case.
namespace qo::text {

// Trims Unicode white space at both ends (the text is UTF-8; invalid bytes are kept as they are).
std::string_view trim(std::string_view s);

// The characters (Unicode scalar values) of a UTF-8 text, each as its own byte run; an invalid
// byte counts as one character.
std::vector<std::string_view> chars(std::string_view s);

// The text with invalid UTF-8 replaced by U+FFFD.
inline std::string valid_utf8(std::string_view s) {
  return qo::decode_utf8_lossy(s);
}
using qo::is_valid_utf8;

// Unicode white space.
bool is_space(char32_t cp);
std::string_view trim_start(std::string_view s);
// Words separated by runs of Unicode white space.
std::vector<std::string_view> split_whitespace(std::string_view s);

using qo::iequals_ascii;
using qo::to_lower_ascii;
using qo::to_upper_ascii;

// Splits at "\n", removing a "\r" right before it; a final "\n" does not start an empty line.
std::vector<std::string_view> lines(std::string_view s);

// The parts of `s` between each `sep`; "" gives one empty part, and so does each side of a `sep`.
std::vector<std::string_view> split(std::string_view s, char sep);

// `s` without the bytes of `set` at its start, at its end, or at both ends.
std::string_view trim_start_of(std::string_view s, std::string_view set);
std::string_view trim_end_of(std::string_view s, std::string_view set);
inline std::string_view trim_of(std::string_view s, std::string_view set) {
  return trim_end_of(trim_start_of(s, set), set);
}

// The text itself when it has at most `max_chars` characters; otherwise its first `max_chars`
// characters followed by "\u2026". An error that quotes a value it was given shows it this way, so
// it never repeats a large value whole. An invalid byte counts as one character.
std::string head(std::string_view s, std::size_t max_chars);
// The byte length of that head without the "\u2026": `s.size()` when nothing is cut.
std::size_t head_length(std::string_view s, std::size_t max_chars);
// Whether some character of the text (as `chars` splits it) passes `test`, read one at a time
// without listing them: a typed value may be many megabytes long.
template <class Test>
bool any_char(std::string_view s, Test test) {
  while (!s.empty()) {
    const std::size_t length = head_length(s, 1);
    if (test(s.substr(0, length))) return true;
    s.remove_prefix(length);
  }
  return false;
}
// How many characters the text has, as `chars` counts them.
std::size_t char_count(std::string_view s);
// Whether the text has at least `n` characters; looks at no more of it than they take.
inline bool has_at_least_chars(std::string_view s, std::size_t n) {
  return n == 0 || head_length(s, n - 1) < s.size();
}
// How many characters an error shows of a value it quotes.
inline constexpr std::size_t kQuotedHeadChars = 120;

// ASCII white space only (space, tab, CR, LF), as protocols such as HTTP define it.
inline constexpr std::string_view kAsciiSpace = " \t\r\n";

}  // namespace qo::text
