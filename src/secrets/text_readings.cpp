#include "secrets/text_readings.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "core/ascii.h"
#include "core/string_escape.h"
#include "core/toml_string.h"
#include "core/utf8.h"
#include "secrets/base64_forms.h"

namespace qo {
namespace {

// ----- backslash escapes ----------------------------------------------------------------------

// "\x" and two hex digits: a byte as C and a bytes value print it, a code point below U+0100 as
// a string value prints it. Escapes that together write one UTF-8 character are read as its
// bytes; one above 0x7F that does not, as the code point.
std::optional<Escape> read_hex_escape(std::string_view text, std::size_t at) {
  const auto byte_at = [text](std::size_t i) -> std::optional<uint32_t> {
    if (text.substr(i, 2) != "\\x") return std::nullopt;
    return hex_number(text, i + 2, 2);
  };
  constexpr std::size_t kLength = 4;
  const std::optional<uint32_t> first = byte_at(at);
  if (!first) return std::nullopt;
  if (*first < 0x80) return Escape{std::string(1, static_cast<char>(*first)), kLength};
  const std::size_t units = *first >= 0xF0 ? 4 : *first >= 0xE0 ? 3 : *first >= 0xC0 ? 2 : 1;
  std::string bytes(1, static_cast<char>(*first));
  for (std::size_t k = 1; k < units; ++k) {
    const std::optional<uint32_t> next = byte_at(at + k * kLength);
    if (!next) break;
    bytes += static_cast<char>(*next);
  }
  if (units > 1 && bytes.size() == units && is_valid_utf8(bytes)) {
    return Escape{std::move(bytes), units * kLength};
  }
  return Escape{*scalar_value_utf8(*first), kLength};
}

// The escapes the program's own errors quote a value with, beside those of JSON and TOML: a code
// point in braces ("\u{85}", a control character) and "\0"; and "\x", as other programs quote.
std::optional<Escape> read_quoted_escape(std::string_view text, std::size_t at) {
  if (text.substr(at, 2) == "\\0") return Escape{std::string(1, '\0'), 2};
  if (text.substr(at, 2) == "\\x") return read_hex_escape(text, at);
  if (text.substr(at, 3) != "\\u{") return std::nullopt;
  // Six hex digits at most: the closing brace is looked for no further.
  const std::size_t digits = text.substr(at + 3, 7).find('}');
  if (digits == std::string_view::npos || digits == 0) return std::nullopt;
  const std::size_t close = at + 3 + digits;
  const auto cp = hex_number(text, at + 3, digits);
  std::optional<std::string> decoded = cp ? scalar_value_utf8(*cp) : std::nullopt;
  if (!decoded) return std::nullopt;
  return Escape{std::move(*decoded), close + 1 - at};
}

// The escapes read, and a backslash that ends a line of a TOML multi-line string dropped with the
// blanks and line ends after it, as the TOML reader joins the lines: what is dropped belongs to
// the unit of the byte after it.
DecodedView unescaped_view(std::string_view text) {
  DecodedView view(text.size());
  constexpr std::size_t kNone = std::string_view::npos;
  std::size_t joined_from = kNone;  // where the lines joined before this byte begin
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t unit = joined_from == kNone ? i : joined_from;
    if (text[i] == '\\') {
      if (const std::size_t joined = toml_line_continuation_length(text, i)) {
        joined_from = unit;
        i += joined;
        continue;
      }
      std::optional<Escape> escape = read_escape(text, i);
      if (!escape) escape = read_quoted_escape(text, i);
      if (escape) {
        view.put(escape->decoded, unit);
        joined_from = kNone;
        i += escape->length;
        continue;
      }
    }
    view.put(text[i], unit);
    joined_from = kNone;
    ++i;
  }
  return view;
}

// ----- percent-encoding -----------------------------------------------------------------------

enum class Plus { AsIs, Space };

// "%" and two hex digits as their byte; in a form, "+" as a blank too. `begin_of(i)` is where the
// unit that gave byte `i` of `text` begins in the source.
template <class BeginOf>
DecodedView percent_decoded(std::string_view text, std::size_t source_size, Plus plus,
                            BeginOf&& begin_of) {
  DecodedView view(source_size);
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '%') {
      if (const auto byte = hex_number(text, i + 1, 2)) {
        view.put(static_cast<char>(*byte), begin_of(i));
        i += 3;
        continue;
      }
    }
    view.put(plus == Plus::Space && text[i] == '+' ? ' ' : text[i], begin_of(i));
    ++i;
  }
  return view;
}

DecodedView percent_decoded_view(std::string_view text, Plus plus) {
  return percent_decoded(text, text.size(), plus, [](std::size_t i) { return i; });
}

// The percent-decoded reading decoded once more: a value encoded twice ("%2541" for "A").
DecodedView decoded_again(const DecodedView& once, std::size_t source_size, Plus plus) {
  return percent_decoded(once.bytes(), source_size, plus,
                         [&once](std::size_t i) { return once.source_begin(i); });
}

// ----- character references -------------------------------------------------------------------

struct NamedReference {
  std::string_view name;
  std::string_view text;
};

// The references an escaper writes for the characters it replaces, and the no-break space.
constexpr std::array<NamedReference, 6> kNamedReferences = {{
    {"amp", "&"},
    {"lt", "<"},
    {"gt", ">"},
    {"quot", "\""},
    {"apos", "'"},
    {"nbsp", "\xC2\xA0"},
}};

// The digits of a number in `base` up to `max_digits`, all of `digits`; nothing for another text.
std::optional<uint32_t> number_of(std::string_view digits, uint32_t base, std::size_t max_digits) {
  if (digits.empty() || digits.size() > max_digits) return std::nullopt;
  uint32_t value = 0;
  for (const char c : digits) {
    const int digit = hex_digit_value(c);
    if (digit < 0 || static_cast<uint32_t>(digit) >= base) return std::nullopt;
    value = value * base + static_cast<uint32_t>(digit);
  }
  return value;
}

// The reference at `at` (where a "&" stands): a name above, or "#" and a decimal number, or "#x"
// and a hexadecimal one, ending in ";", in any letter case.
std::optional<Escape> read_reference(std::string_view text, std::size_t at) {
  // "&#x10FFFF;" is the longest.
  constexpr std::size_t kLongestBody = 8;
  const std::size_t semicolon = text.substr(at + 1, kLongestBody + 1).find(';');
  if (semicolon == std::string_view::npos) return std::nullopt;
  const std::string_view body = text.substr(at + 1, semicolon);
  const std::size_t length = semicolon + 2;
  if (body.starts_with('#')) {
    const bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
    const auto cp = hex ? number_of(body.substr(2), 16, 6) : number_of(body.substr(1), 10, 7);
    std::optional<std::string> decoded = cp && *cp != 0 ? scalar_value_utf8(*cp) : std::nullopt;
    if (!decoded) return std::nullopt;
    return Escape{std::move(*decoded), length};
  }
  for (const NamedReference& named : kNamedReferences) {
    if (iequals_ascii(body, named.name)) return Escape{std::string(named.text), length};
  }
  return std::nullopt;
}

// The character references read; nothing when the text holds none.
std::optional<DecodedView> references_view(std::string_view text) {
  std::size_t at = text.find('&');
  std::optional<Escape> first;
  while (at != std::string_view::npos && !(first = read_reference(text, at))) {
    at = text.find('&', at + 1);
  }
  if (!first) return std::nullopt;
  DecodedView view(text.size());
  for (std::size_t i = 0; i < at; ++i) view.put(text[i], i);
  for (std::size_t i = at; i < text.size();) {
    if (text[i] == '&') {
      if (std::optional<Escape> reference = read_reference(text, i)) {
        view.put(reference->decoded, i);
        i += reference->length;
        continue;
      }
    }
    view.put(text[i], i);
    ++i;
  }
  return view;
}

// ----- base64 ---------------------------------------------------------------------------------

}  // namespace

std::vector<TextSpan> base64_runs(std::string_view text) {
  std::vector<TextSpan> runs;
  std::size_t begin = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && base64_digit(text[i]) >= 0) continue;
    if (i - begin >= kMinBase64ReadChars) runs.push_back({begin, i});
    begin = i + 1;
  }
  return runs;
}

namespace {

// Reads the base64 characters [from, end) of a text into `out`, whole groups four at a time.
void read_base64(std::string_view text, std::size_t from, std::size_t end, std::string& out) {
  const auto digit = [&](std::size_t i) { return static_cast<uint32_t>(base64_digit(text[i])); };
  std::size_t i = from;
  for (; i + 4 <= end; i += 4) {
    const uint32_t group = digit(i) << 18 | digit(i + 1) << 12 | digit(i + 2) << 6 | digit(i + 3);
    const char bytes[] = {static_cast<char>(group >> 16), static_cast<char>(group >> 8),
                          static_cast<char>(group)};
    out.append(bytes, 3);
  }
  // The last characters, fewer than four: each whole byte they hold.
  uint32_t bits = 0;
  int held = 0;
  for (; i < end; ++i) {
    bits = bits << 6 | digit(i);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out += static_cast<char>(bits >> held);
    }
  }
}

}  // namespace

Base64View::Base64View(std::string_view text, std::span<const TextSpan> runs) {
  std::size_t size = 0;
  for (const auto [begin, end] : runs) size += 3 * (end - begin);
  bytes_.reserve(size);
  for (const auto [begin, end] : runs) {
    std::size_t padded = end;
    while (padded < text.size() && text[padded] == '=') ++padded;
    for (std::size_t from = begin; from + kMinBase64ReadChars <= end && from < begin + 4; ++from) {
      pieces_.push_back({bytes_.size(), from, padded});
      read_base64(text, from, end, bytes_);
    }
  }
}

void Base64View::add_spans(std::size_t begin, std::size_t end, std::vector<TextSpan>& spans) const {
  auto piece = std::ranges::upper_bound(pieces_, begin, {}, &Piece::decoded) - 1;
  for (; piece != pieces_.end() && piece->decoded < end; ++piece) {
    const std::size_t piece_end = piece + 1 == pieces_.end() ? bytes_.size() : (piece + 1)->decoded;
    // Byte k of a group of three is written by characters k and k + 1 of its four; the last byte
    // of the run by the rest of the run too.
    const auto first_char = [&](std::size_t byte) {
      const std::size_t at = byte - piece->decoded;
      return piece->source + 4 * (at / 3) + at % 3;
    };
    const std::size_t from = std::max(begin, piece->decoded);
    const std::size_t to = std::min(end, piece_end);
    spans.push_back(
        {first_char(from), to == piece_end ? piece->source_end : first_char(to - 1) + 2});
  }
}

Readings::Readings(std::string_view text, std::size_t& work) : text_(text) {
  if (text.find('\\') != std::string_view::npos) decoded_.push_back(unescaped_view(text));
  if (text.find('%') != std::string_view::npos) {
    DecodedView once = percent_decoded_view(text, Plus::AsIs);
    if (text.find("%25") != std::string_view::npos) {
      decoded_.push_back(decoded_again(once, text.size(), Plus::AsIs));
      // A form encoded again: its "+" (a blank) written "%2B".
      if (once.bytes().find('+') != std::string::npos) {
        decoded_.push_back(decoded_again(once, text.size(), Plus::Space));
      }
    }
    decoded_.push_back(std::move(once));
  }
  if (text.find('+') != std::string_view::npos) {
    decoded_.push_back(percent_decoded_view(text, Plus::Space));
  }
  if (std::optional<DecodedView> references = references_view(text)) {
    decoded_.push_back(std::move(*references));
  }
  work += (decoded_.size() + 2) * text.size();
  if (const std::vector<TextSpan> runs = base64_runs(text); !runs.empty()) {
    base64_.emplace(text, runs);
    work += base64_->bytes().size();
  }
}

void Readings::find_runs(const SecretMatcher& matcher, std::vector<TextSpan>& spans,
                         std::size_t& work) const {
  std::vector<std::string_view> texts{text_};
  for (const DecodedView& view : decoded_) texts.emplace_back(view.bytes());
  if (base64_) texts.emplace_back(base64_->bytes());
  // A secret beyond the table (megabytes the page sent) is read anew for each text, and is not
  // looked for in its base64: no program prints such a secret so.
  for (const SecretRun& run : matcher.runs(texts, work, 1 + decoded_.size())) {
    if (run.text == 0) {
      spans.push_back({run.begin, run.end});
    } else if (run.text <= decoded_.size()) {
      const DecodedView& view = decoded_[run.text - 1];
      spans.push_back({view.source_begin(run.begin), view.source_end(run.end - 1)});
    } else {
      base64_->add_spans(run.begin, run.end, spans);
    }
  }
}

}  // namespace qo
