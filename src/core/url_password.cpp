#include "core/url_password.h"

#include <vector>

#include <boost/url/pct_string_view.hpp>

#include "core/ascii.h"
#include "core/text.h"

namespace qo {
namespace {

constexpr std::string_view kSchemeSeparator = "://";

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

// Where the authority of a URL ends: at its path, query or fragment ("\" counts as "/" for the
// web's schemes), or at a character that cannot stand in a URL written in a text.
std::size_t authority_end(std::string_view text, std::size_t begin) {
  const std::size_t end = text.find_first_of("/?#\\ \t\r\n\"'<>`", begin);
  return end == std::string_view::npos ? text.size() : end;
}

struct UserInfo {
  std::string scheme;                        // lower case
  std::string userinfo;                      // as written
  std::string host;                          // host and port, lower case
  std::size_t password = std::string::npos;  // where the password begins in `userinfo`
};

// The parts of a URL that the text begins with (surrounding white space trimmed).
std::optional<UserInfo> read_user_info(std::string_view url) {
  url = text::trim(url);
  const std::size_t separator = url.find(kSchemeSeparator);
  if (separator == std::string_view::npos || separator == 0) return std::nullopt;
  for (const char c : url.substr(0, separator)) {
    if (!is_scheme_char(c)) return std::nullopt;
  }
  const std::size_t begin = separator + kSchemeSeparator.size();
  const std::size_t end = authority_end(url, begin);
  const std::string_view authority = url.substr(begin, end - begin);
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::nullopt;
  UserInfo info{.scheme = to_lower_ascii(url.substr(0, separator)),
                .userinfo = std::string(authority.substr(0, at)),
                .host = to_lower_ascii(authority.substr(at + 1))};
  if (const std::size_t colon = info.userinfo.find(':'); colon != std::string::npos) {
    info.password = colon + 1;
  }
  return info;
}

bool has_password(const UserInfo& info) {
  return info.password != std::string::npos && info.password < info.userinfo.size();
}

}  // namespace

std::optional<std::string> url_password(std::string_view url) {
  const std::optional<UserInfo> info = read_user_info(url);
  if (!info || !has_password(*info)) return std::nullopt;
  return info->userinfo.substr(info->password);
}

std::vector<std::string> url_password_forms(std::string_view url) {
  std::optional<std::string> password = url_password(url);
  if (!password) return {};
  std::vector<std::string> forms{*password};
  if (auto encoded = boost::urls::make_pct_string_view(*password); encoded.has_value()) {
    std::string decoded = encoded->decode();
    if (decoded != *password) forms.push_back(std::move(decoded));
  }
  return forms;
}

std::string mask_url_password(std::string_view url) {
  const std::optional<UserInfo> info = read_user_info(url);
  if (!info || !has_password(*info)) return std::string(url);
  const std::size_t begin = url.find(kSchemeSeparator) + kSchemeSeparator.size();
  std::string masked(url);
  masked.replace(begin, info->userinfo.size(), kMaskedUserInfo);
  return masked;
}

std::string fill_url_passwords(std::string_view text, std::span<const std::string> urls) {
  const std::string marker = std::string(kSchemeSeparator) + std::string(kMaskedUserInfo) + "@";
  if (text.find(marker) == std::string_view::npos) return std::string(text);
  std::vector<UserInfo> known;
  for (const std::string& url : urls) {
    if (auto info = read_user_info(url); info && has_password(*info)) known.push_back(*info);
  }

  std::string out;
  std::size_t copied = 0;
  for (std::size_t at = text.find(marker); at != std::string_view::npos;
       at = text.find(marker, at + marker.size())) {
    std::size_t scheme_begin = at;
    while (scheme_begin > 0 && is_scheme_char(text[scheme_begin - 1])) --scheme_begin;
    const std::string scheme = to_lower_ascii(text.substr(scheme_begin, at - scheme_begin));
    const std::size_t host_begin = at + marker.size();
    const std::string host =
        to_lower_ascii(text.substr(host_begin, authority_end(text, host_begin) - host_begin));
    const std::string* found = nullptr;
    bool ambiguous = false;
    for (const UserInfo& info : known) {
      if (scheme.empty() || info.scheme != scheme || info.host != host) continue;
      if (found != nullptr && *found != info.userinfo) ambiguous = true;
      found = &info.userinfo;
    }
    if (found == nullptr || ambiguous) continue;
    const std::size_t userinfo_begin = at + kSchemeSeparator.size();
    out.append(text.substr(copied, userinfo_begin - copied));
    out += *found;
    copied = userinfo_begin + kMaskedUserInfo.size();
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace qo
