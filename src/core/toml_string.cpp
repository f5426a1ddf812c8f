/*
 * Decodes what stands between a TOML string's delimiters and records, for each byte of the value,
 * the offset it was read from. Text with nothing to decode is kept as a view, so the caller's text
 * must outlive the object. Otherwise one pass fills the value and its offsets side by side, with
 * helpers measuring line ends and the blanks a line continuation drops.
 */
#include "core/toml_string.h"

#include <array>
#include <optional>

#include "core/string_escape.h"

namespace qo {
namespace {

// The blanks beyond ASCII the TOML library skips after a backslash that ends a line, as UTF-8.
constexpr std::array<std::string_view, 8> kWideBlanks = {
    "\xC2\xA0",      // U+00A0
    "\xE1\x9A\x80",  // U+1680
    "\xE1\xA0\x8E",  // U+180E
    "\xE2\x80\xAF",  // U+202F
    "\xE2\x81\x9F",  // U+205F
    "\xE2\x81\xA0",  // U+2060
    "\xE3\x80\x80",  // U+3000
    "\xEF\xBB\xBF",  // U+FEFF
};

// The length of the blank beyond ASCII at `at`, or 0.
std::size_t wide_blank_length(std::string_view text, std::size_t at) {
  const std::string_view rest = text.substr(at);
  for (const std::string_view blank : kWideBlanks) {
    if (rest.starts_with(blank)) return blank.size();
  }
  // U+2000 to U+200B.
  if (rest.size() >= 3 && rest.starts_with("\xE2\x80") &&
      static_cast<unsigned char>(rest[2]) >= 0x80 && static_cast<unsigned char>(rest[2]) <= 0x8B) {
    return 3;
  }
  return 0;
}

// The length of the line end at `at` ("\n" or "\r\n"), or 0.
std::size_t line_end_length(std::string_view text, std::size_t at) {
  if (at < text.size() && text[at] == '\n') return 1;
  if (at + 1 < text.size() && text[at] == '\r' && text[at + 1] == '\n') return 2;
  return 0;
}

// Past the blanks and line ends from `at` on.
std::size_t past_blank_lines(std::string_view text, std::size_t at) {
  // Each round moves at least one byte, since a length of 0 falls through to the break; a lone
  // "\r" stops the loop too.
  while (at < text.size()) {
    if (text[at] == ' ' || text[at] == '\t') {
      ++at;
    } else if (const std::size_t line_end = line_end_length(text, at)) {
      at += line_end;
    } else if (const std::size_t wide = wide_blank_length(text, at)) {
      at += wide;
    } else {
      break;
    }
  }
  return at;
}

}  // namespace

std::size_t toml_line_continuation_length(std::string_view text, std::size_t at) {
  if (at >= text.size() || text[at] != '\\') return 0;
  std::size_t i = at + 1;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  const std::size_t line_end = line_end_length(text, i);
  // With no line end after the blanks, the backslash joins nothing and is left to be read as an
  // escape.
  if (line_end == 0) return 0;
  return past_blank_lines(text, i + line_end) - at;
}

namespace {

bool is_multi_line(TomlStringKind kind) {
  return kind == TomlStringKind::MultiLineBasic || kind == TomlStringKind::MultiLineLiteral;
}

bool reads_escapes(TomlStringKind kind) {
  return kind == TomlStringKind::Basic || kind == TomlStringKind::MultiLineBasic;
}

}  // namespace

TomlStringValue::TomlStringValue(std::string_view written, TomlStringKind kind)
    : written_size_(written.size()) {
  // Just one line end is dropped: "\n\na" keeps its second.
  const std::size_t first = is_multi_line(kind) ? line_end_length(written, 0) : 0;
  const std::string_view rest = written.substr(first);
  const bool escapes = reads_escapes(kind) && rest.find('\\') != std::string_view::npos;
  const bool line_ends = is_multi_line(kind) && rest.find('\r') != std::string_view::npos;
  if (!escapes && !line_ends) {
    plain_ = rest;
    shift_ = first;
    return;
  }
  decoded_ = true;
  text_.reserve(rest.size());
  units_.reserve(rest.size());
  // Keeps `units_` as long as `text_`: an escape at 4 that decodes to two bytes adds 4 twice.
  const auto put = [&](std::string_view bytes, std::size_t unit) {
    text_ += bytes;
    units_.insert(units_.end(), bytes.size(), unit);
  };
  // Counts in `written`, not `rest`, so the offsets stored need no shift.
  for (std::size_t i = first; i < written.size();) {
    const char c = written[i];
    if (c == '\\' && reads_escapes(kind)) {
      if (is_multi_line(kind)) {
        // Tried before the escapes, and puts nothing: a, backslash, line end, two blanks, b gives
        // "ab" with offsets 0 and 5.
        if (const std::size_t joined = toml_line_continuation_length(written, i)) {
          i += joined;
          continue;
        }
      }
      if (const std::optional<Escape> escape = read_escape(written, i)) {
        put(escape->decoded, i);
        i += escape->length;
        continue;
      }
    } else if (c == '\r' && is_multi_line(kind) && line_end_length(written, i) == 2) {
      put("\n", i);
      i += 2;
      continue;
    }
    // An escape that could not be read lands here too: its backslash alone is copied, and the
    // characters after it are read in their own rounds.
    put(written.substr(i, 1), i);
    ++i;
  }
}

}  // namespace qo
