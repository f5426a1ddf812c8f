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

// The path that begins at `begin`, up to the query or fragment or the end of the URL in the text;
// an empty path is the root, as the web's schemes read it.
std::string path_from(std::string_view text, std::size_t begin) {
  const std::size_t end = text.find_first_of("?# \t\r\n\"'<>`", begin);
  std::string path(text.substr(begin, (end == std::string_view::npos ? text.size() : end) - begin));
  return path.empty() ? "/" : path;
}

struct UserInfo {
  std::string scheme;                        // lower case
  std::string userinfo;                      // as written
  std::string host;                          // host and port, lower case
  std::string path;                          // as written, "/" when empty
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
                .host = to_lower_ascii(authority.substr(at + 1)),
                .path = path_from(url, end)};
  if (const std::size_t colon = info.userinfo.find(':'); colon != std::string::npos) {
    info.password = colon + 1;
  }
  return info;
}

bool has_password(const UserInfo& info) {
  return info.password != std::string::npos && info.password < info.userinfo.size();
}

// The one user information of the URLs of `known` that `matches` accepts; nothing when none is
// accepted or they carry different ones.
template <class Matches>
const std::string* only_user_info(const std::vector<UserInfo>& known, Matches matches) {
  const std::string* found = nullptr;
  for (const UserInfo& info : known) {
    if (!matches(info)) continue;
    if (found != nullptr && *found != info.userinfo) return nullptr;
    found = &info.userinfo;
  }
  return found;
}

// The user information that a masked URL with these parts stood for: that of the configured URL
// equal to it apart from the user information, else the one of its scheme, host and port when
// they have only one.
const std::string* masked_user_info(const std::vector<UserInfo>& known, const UserInfo& masked) {
  const auto same_origin = [&masked](const UserInfo& info) {
    return info.scheme == masked.scheme && info.host == masked.host;
  };
  if (const std::string* found = only_user_info(known, [&](const UserInfo& info) {
        return same_origin(info) && info.path == masked.path;
      })) {
    return found;
  }
  return only_user_info(known, same_origin);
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
    if (scheme_begin == at) continue;
    const std::size_t host_begin = at + marker.size();
    const std::size_t host_end = authority_end(text, host_begin);
    const UserInfo masked{.scheme = to_lower_ascii(text.substr(scheme_begin, at - scheme_begin)),
                          .host = to_lower_ascii(text.substr(host_begin, host_end - host_begin)),
                          .path = path_from(text, host_end)};
    const std::string* found = masked_user_info(known, masked);
    if (found == nullptr) continue;
    const std::size_t userinfo_begin = at + kSchemeSeparator.size();
    out.append(text.substr(copied, userinfo_begin - copied));
    out += *found;
    copied = userinfo_begin + kMaskedUserInfo.size();
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace qo
