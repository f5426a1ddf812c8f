#pragma once

// A key of `size` bytes as the benchmarks paste one: the vendor's prefix and a varied tail of
// letters, digits, "_" and "-" from a fixed seed. Without "x" and "y" in either case, a tail of
// megabytes never spells a placeholder ("xxx", "your", "example"): the key stays one the commands
// go on with.

#include <cstdint>
#include <string>
#include <string_view>

namespace qo::bench {

inline std::string varied_key(std::size_t size) {
  std::string key = "sk-";
  key.reserve(size);
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWZabcdefghijklmnopqrstuvwz0123456789_-";
  uint32_t state = 12345;
  while (key.size() < size) {
    state = state * 1103515245u + 12345u;
    key += kAlphabet[(state >> 16) % kAlphabet.size()];
  }
  return key;
}

}  // namespace qo::bench
