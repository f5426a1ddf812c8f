#pragma once

// Runs of characters of a secret, and where a text holds them: what the property tests of the
// masks look for in what the program shows.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qo::testing {

// The text without the tabs and line breaks the URL reader drops.
inline std::string without_dropped(std::string_view text) {
  std::string kept;
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') kept += c;
  }
  return kept;
}

// The runs of `length` characters (not bytes) of a UTF-8 text.
inline std::vector<std::string> runs_of(std::string_view text, std::size_t length) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  starts.push_back(text.size());
  std::vector<std::string> runs;
  for (std::size_t i = 0; i + length < starts.size(); ++i) {
    runs.emplace_back(text.substr(starts[i], starts[i + length] - starts[i]));
  }
  return runs;
}

// How often `run` stands in the text, overlapping ones counted.
inline std::size_t count_of(std::string_view text, std::string_view run) {
  std::size_t count = 0;
  for (std::size_t at = text.find(run); at != std::string_view::npos; at = text.find(run, at + 1)) {
    ++count;
  }
  return count;
}

}  // namespace qo::testing
