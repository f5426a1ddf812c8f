#include "secrets/base64_forms.h"

#include <algorithm>

namespace qo {
namespace {

// The base64 of whole groups of three bytes. Written here beside the reading back of a text's
// base64, which must know where each byte stands: a generic encoder's iterators took a quarter of
// the time that learning many short secrets takes.
std::string encoded_groups(std::string_view bytes) {
  std::string encoded;
  encoded.reserve(bytes.size() / 3 * 4);
  const auto byte = [&](std::size_t i) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[i]));
  };
  for (std::size_t i = 0; i + 3 <= bytes.size(); i += 3) {
    const uint32_t group = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    for (const int shift : {18, 12, 6, 0}) encoded += kBase64Alphabet[(group >> shift) & 0x3F];
  }
  return encoded;
}

// The base64 of the bytes with zero bytes after them up to a whole group.
std::string encoded_with_zeros(std::string bytes) {
  bytes.append((3 - bytes.size() % 3) % 3, '\0');
  return encoded_groups(bytes);
}

std::string url_safe(std::string form) {
  std::ranges::replace(form, '+', '-');
  std::ranges::replace(form, '/', '_');
  return form;
}

}  // namespace

std::vector<std::string> base64_forms(std::string_view secret) {
  std::vector<std::string> forms;
  const auto add = [&forms](std::string form) {
    if (form.size() < kMinBase64FormChars) return;
    if (std::string other = url_safe(form); other != form) forms.push_back(std::move(other));
    forms.push_back(std::move(form));
  };
  const std::size_t bits = 8 * secret.size();
  std::string stream;
  for (std::size_t offset = 0; offset < 3; ++offset) {
    stream.assign(offset, '\0');
    stream += secret;
    const std::string encoded = encoded_with_zeros(std::move(stream));
    // The characters whose six bits all fall within the secret's.
    const std::size_t first = (8 * offset + 5) / 6;
    const std::size_t end = (8 * offset + bits) / 6;
    if (end > first) add(encoded.substr(first, end - first));
  }
  // Too short for the characters of its own at the start of a stream to be looked for: the secret
  // encoded alone, its padding ending it.
  if (bits / 6 < kMinBase64FormChars) add(base64_padded(secret));
  return forms;
}

std::string base64_padded(std::string_view bytes) {
  std::string encoded = encoded_with_zeros(std::string(bytes));
  // The characters that hold a bit of the bytes, then "=" up to a whole group.
  encoded.resize((8 * bytes.size() + 5) / 6);
  encoded.append((4 - encoded.size() % 4) % 4, '=');
  return encoded;
}

}  // namespace qo
