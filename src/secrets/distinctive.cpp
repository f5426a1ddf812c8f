#include "secrets/distinctive.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/url/parse.hpp>

#include "core/ascii.h"
#include "core/text.h"
#include "secrets/embedded_words.h"
#include "secrets/mask.h"

namespace qo {
namespace {

// Keys that local model servers take in place of a real one, and the words that ask for a value
// to be put in, in any letter case.
constexpr std::array<std::string_view, 6> kDummyKeys = {"ollama",     "lm-studio", "empty",
                                                        "not-needed", "dummy",     "changeme"};

// No word of the list, dummy key or local host with its port is longer: past this, a value is
// none of them.
constexpr std::size_t kLongestOrdinary = 64;

// The schemes of the addresses a tool connects to: the web's, proxies', databases' and queues'.
constexpr std::array<std::string_view, 20> kAddressSchemes = {
    "http",     "https",      "ws",    "wss",    "ftp",     "ftps",   "sftp",
    "ssh",      "git",        "socks", "socks4", "socks4a", "socks5", "socks5h",
    "postgres", "postgresql", "mysql", "redis",  "rediss",  "mongodb"};

// The words of a scheme written before the credential of an authorization, in any letter case.
constexpr std::array<std::string_view, 11> kSchemes = {"bearer",    "basic",   "digest", "token",
                                                       "negotiate", "ntlm",    "dpop",   "key",
                                                       "apikey",    "api-key", "sso-key"};

// The lines of the compiled word list, found once and read by every thread alike.
class Words {
 public:
  Words() {
    const std::string_view text = embedded_words();
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = std::min(text.find('\n', at), text.size());
      words_.push_back(text.substr(at, end - at));
      at = end + 1;
    }
  }
  bool holds(std::string_view lower) const { return std::ranges::binary_search(words_, lower); }

 private:
  std::vector<std::string_view> words_;
};

// Whether a lower-case text is a word of the list.
bool is_word(std::string_view lower) {
  static const Words words;
  return words.holds(lower);
}

bool is_short_number(std::string_view value) {
  return value.size() < 10 && std::ranges::all_of(value, is_ascii_digit);
}

bool is_dummy_key(std::string_view lower) {
  return std::ranges::find(kDummyKeys, lower) != kDummyKeys.end();
}

// The placeholder rule over a text already lower-cased.
bool is_placeholder_lower(std::string_view lower) {
  static const std::string kPrefixPlaceholder = std::string(kVendorKeyPrefix) + "xxxx";
  const auto contains = [&](std::string_view what) {
    return lower.find(what) != std::string_view::npos;
  };
  return contains("<") || contains(">") || contains("your") || contains("xxx") ||
         contains("\u2026") || contains(kPrefixPlaceholder) || contains("example");
}

// A host alone that every machine has, with a port or without: "localhost", a loopback address
// ("127.0.0.1", "[::1]") or the address of every interface ("0.0.0.0"), as a local server's
// settings name it. An address elsewhere may be what a value that looks like one is: a version
// ("20.11.1.0").
bool is_local_host(std::string_view value) {
  const auto authority = boost::urls::parse_authority(value);
  if (!authority || authority->has_userinfo()) return false;
  switch (authority->host_type()) {
    case boost::urls::host_type::ipv4: {
      const boost::urls::ipv4_address address = authority->host_ipv4_address();
      return address.is_loopback() || address.is_unspecified();
    }
    case boost::urls::host_type::ipv6: {
      const boost::urls::ipv6_address address = authority->host_ipv6_address();
      return address.is_loopback() || address.is_unspecified();
    }
    case boost::urls::host_type::name: return iequals_ascii(authority->encoded_host(), "localhost");
    default: return false;
  }
}

}  // namespace

bool looks_like_placeholder(std::string_view value) {
  return is_placeholder_lower(to_lower_ascii(value));
}

bool is_distinctive(std::string_view value) {
  const std::string_view trimmed = text::trim(value);
  if (trimmed.empty() || is_short_number(trimmed) || is_address(trimmed)) return false;
  const std::string lower = to_lower_ascii(trimmed);
  if (is_placeholder_lower(lower)) return false;
  // Longer than any word, dummy key or host name: no more to ask.
  if (lower.size() > kLongestOrdinary) return true;
  return !is_dummy_key(lower) && !is_word(lower) && !is_local_host(trimmed);
}

bool is_address(std::string_view value) {
  const std::size_t separator = value.find("://");
  if (separator == std::string_view::npos) return false;
  const std::string scheme = to_lower_ascii(value.substr(0, separator));
  return std::ranges::find(kAddressSchemes, scheme) != kAddressSchemes.end() &&
         boost::urls::parse_uri(value).has_value();
}

std::optional<std::string_view> scheme_token(std::string_view value) {
  const std::size_t blank = value.find_first_of(" \t");
  if (blank == std::string_view::npos || blank == 0) return std::nullopt;
  const std::string_view scheme = value.substr(0, blank);
  if (std::ranges::none_of(
          kSchemes, [scheme](std::string_view known) { return iequals_ascii(scheme, known); })) {
    return std::nullopt;
  }
  const std::string_view token = text::trim(value.substr(blank));
  if (token.empty()) return std::nullopt;
  return token;
}

}  // namespace qo
