#include "core/text.h"

#include <algorithm>
#include <cstdint>

namespace qo::text {
namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when the bytes there are not one.
size_t sequence_length(std::string_view s, size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return 1;
  size_t len;
  uint32_t cp;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) return 0;
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

uint32_t decode(std::string_view c) {
  const auto b0 = static_cast<unsigned char>(c[0]);
  if (c.size() == 1) return b0;
  uint32_t cp = c.size() == 2 ? (b0 & 0x1F) : c.size() == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (size_t k = 1; k < c.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(c[k]) & 0x3F);
  return cp;
}

// Where the last character of s[0, end) begins. Reading forward, every byte that is not a
// continuation byte begins a character, so the last one begins at the last such byte when a valid
// sequence runs from there to `end`, and is the last byte alone otherwise.
size_t last_char_begin(std::string_view s, size_t end) {
  size_t begin = end - 1;
  while (begin > 0 && end - begin < 4 && (static_cast<unsigned char>(s[begin]) & 0xC0) == 0x80) {
    --begin;
  }
  return sequence_length(s, begin) == end - begin ? begin : end - 1;
}

}  // namespace

bool is_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

std::vector<std::string_view> chars(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    size_t len = sequence_length(s, i);
    if (len == 0) len = 1;
    out.push_back(s.substr(i, len));
    i += len;
  }
  return out;
}

std::size_t head_length(std::string_view s, std::size_t max_chars) {
  size_t end = 0;
  for (size_t taken = 0; end < s.size() && taken < max_chars; ++taken) {
    const size_t len = sequence_length(s, end);
    end += len == 0 ? 1 : len;
  }
  return end;
}

std::string head(std::string_view s, std::size_t max_chars) {
  const size_t length = head_length(s, max_chars);
  if (length == s.size()) return std::string(s);
  return std::string(s.substr(0, length)) + "\u2026";
}

std::size_t char_count(std::string_view s) {
  std::size_t count = 0;
  any_char(s, [&count](std::string_view) {
    ++count;
    return false;
  });
  return count;
}

std::string_view trim(std::string_view s) {
  // Character by character from each end, without listing them: a key of many megabytes is
  // trimmed in no time. An invalid byte is read as the character of its value, as `decode` does.
  size_t begin = 0;
  while (begin < s.size()) {
    const size_t length = std::max<size_t>(sequence_length(s, begin), 1);
    if (!is_space(decode(s.substr(begin, length)))) break;
    begin += length;
  }
  if (begin == s.size()) return s.substr(0, 0);
  size_t end = s.size();
  while (true) {  // ends at the character at `begin` at the latest
    const size_t last = last_char_begin(s, end);
    if (!is_space(decode(s.substr(last, end - last)))) break;
    end = last;
  }
  return s.substr(begin, end - begin);
}

std::string_view trim_start(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t len = sequence_length(s, i);
    if (len == 0 || !is_space(decode(s.substr(i, len)))) break;
    i += len;
  }
  return s.substr(i);
}

std::vector<std::string_view> split_whitespace(std::string_view s) {
  std::vector<std::string_view> words;
  size_t i = 0, start = std::string_view::npos;
  while (i < s.size()) {
    size_t len = sequence_length(s, i);
    const bool space = len != 0 && is_space(decode(s.substr(i, len)));
    if (len == 0) len = 1;
    if (space) {
      if (start != std::string_view::npos) words.push_back(s.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += len;
  }
  if (start != std::string_view::npos) words.push_back(s.substr(start));
  return words;
}

std::vector<std::string_view> lines(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start < s.size()) {
    size_t nl = s.find('\n', start);
    std::string_view line =
        s.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t pos = s.find(sep, start);
    if (pos == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, pos - start));
    start = pos + 1;
  }
}

std::string_view trim_start_of(std::string_view s, std::string_view set) {
  const size_t first = s.find_first_not_of(set);
  return first == std::string_view::npos ? s.substr(0, 0) : s.substr(first);
}

std::string_view trim_end_of(std::string_view s, std::string_view set) {
  const size_t last = s.find_last_not_of(set);
  return last == std::string_view::npos ? s.substr(0, 0) : s.substr(0, last + 1);
}

}  // namespace qo::text
