/*
 * Converts between base64 and the login bytes of an HTTP Basic header, using OpenSSL's block
 * coder. Both directions size a buffer up front, let OpenSSL fill it, then cut it to the true
 * length.
 */
#include "support/basic_login.h"

#include <openssl/evp.h>

namespace qo::test {

std::optional<std::string> basic_login(const RecordedRequest& request) {
  const auto header = request.header("Authorization");
  constexpr std::string_view kBasic = "Basic ";
  if (!header || !header->starts_with(kBasic)) return std::nullopt;
  const std::string encoded = header->substr(kBasic.size());
  std::string decoded(encoded.size(), '\0');
  const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                                     reinterpret_cast<const unsigned char*>(encoded.data()),
                                     static_cast<int>(encoded.size()));
  if (length < 0) return std::nullopt;
  // The decoder writes a zero byte for each "=" of padding too.
  const std::size_t padding = encoded.size() - 1 - encoded.find_last_not_of('=');
  // "dTpwdw==" decodes to 6 bytes, 2 of them for padding, which leaves the 4 of "u:pw".
  decoded.resize(static_cast<std::size_t>(length) - padding);
  return decoded;
}

std::string base64_of(std::string_view bytes) {
  // Four characters for each three bytes begun, plus the zero OpenSSL appends: 4 bytes need 9, cut
  // to 8 below.
  std::string encoded(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                     reinterpret_cast<const unsigned char*>(bytes.data()),
                                     static_cast<int>(bytes.size()));
  encoded.resize(static_cast<std::size_t>(length));
  return encoded;
}

}  // namespace qo::test
