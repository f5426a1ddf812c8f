/*
 * Finds the secrets inside a URL and hands them to the caller's KnownSecrets. The query is cut
 * into pairs of name and value, names are judged after percent-decoding, and the values kept are
 * added as passwords beside the login's.
 */
#include "secrets/address_secrets.h"

#include <algorithm>

#include <boost/url/pct_string_view.hpp>

#include "core/text.h"
#include "secrets/credential_name.h"

namespace qo {
namespace {

// The text percent-decoded, or as it is when it is no valid percent-encoding.
std::string decoded(std::string_view text) {
  if (text.find('%') == std::string_view::npos) return std::string(text);
  const auto encoded = boost::urls::make_pct_string_view(text);
  return encoded.has_value() ? encoded->decode() : std::string(text);
}

}  // namespace

std::vector<std::string> url_query_credentials(std::string_view url) {
  std::vector<std::string> found;
  url = text::trim(url);
  const std::size_t question = url.find('?');
  if (question == std::string_view::npos) return found;
  std::string_view query = url.substr(question + 1);
  query = query.substr(0, query.find('#'));
  while (!query.empty()) {
    // With neither separator left, both finds give npos, the largest size_t, so the last pair
    // takes the whole rest.
    const std::size_t end = std::min(query.find('&'), query.find(';'));
    const std::string_view pair = query.substr(0, end);
    query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view written = pair.substr(equals + 1);
    std::string value = decoded(written);
    if (!holds_credential(decoded(pair.substr(0, equals)), value)) continue;
    found.emplace_back(written);
    // A value such as "a%2Bb" is listed twice, as "a%2Bb" and as "a+b"; one that decoding leaves
    // unchanged is listed once.
    if (value != written) found.push_back(std::move(value));
  }
  return found;
}

void add_typed_address(KnownSecrets& secrets, std::string_view url) {
  secrets.add_url_password(url);
  for (const std::string& value : url_query_credentials(url)) secrets.add_password(value);
}

}  // namespace qo
