#pragma once

// A secret as a program that base64-encodes it shows it, and a login as an "Authorization: Basic"
// header carries it.
//
// Inside a base64 stream a secret begins at one of the three bytes of a group. For each of the
// three, the characters that hold only the secret's bits are the same whatever stands around it;
// the one at each end also holds bits of its neighbours. Those characters are the secret's forms,
// in the standard alphabet and, where it differs, the URL-safe one ("-" and "_" for "+" and "/");
// for a secret too short for them, its whole encoding with its padding (the secret encoded alone).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qo {

// The fewest characters of a base64 form looked for: 48 bits of the secret. A shorter form stands
// by chance in base64 a program prints (a digest, a certificate) far too often to be masked: with
// a million forms known, 8 characters meet one about once in 2^28 places.
inline constexpr std::size_t kMinBase64FormChars = 8;

// The forms of a secret of at least `kMinBase64FormChars` characters, without repeats.
std::vector<std::string> base64_forms(std::string_view secret);

// The base64 of the bytes, padded: what an "Authorization: Basic" header carries for the login
// "user:password".
std::string base64_padded(std::string_view bytes);

// The characters of the standard alphabet, by the six bits each stands for.
inline constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The six bits each base64 character stands for, in either alphabet; -1 for any other character.
inline constexpr std::array<int8_t, 256> kBase64Digits = [] {
  std::array<int8_t, 256> digits{};
  digits.fill(-1);
  for (std::size_t i = 0; i < kBase64Alphabet.size(); ++i) {
    digits[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<int8_t>(i);
  }
  digits['-'] = 62;
  digits['_'] = 63;
  return digits;
}();

inline int base64_digit(char c) {
  return kBase64Digits[static_cast<unsigned char>(c)];
}

}  // namespace qo
