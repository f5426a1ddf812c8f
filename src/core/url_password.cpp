#include "core/url_password.h"

#include <algorithm>
#include <array>

#include <boost/url/pct_string_view.hpp>

#include "core/ascii.h"
#include "core/redact.h"
#include "core/text.h"

namespace qo {
namespace {

constexpr std::string_view kSchemeSeparator = "://";

// The schemes the URL standard reads "\" as "/" in.
constexpr std::array<std::string_view, 6> kSpecialSchemes{"ftp",   "file", "http",
                                                          "https", "ws",   "wss"};

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

bool is_special(std::string_view scheme) {
  return std::ranges::find(kSpecialSchemes, to_lower_ascii(scheme)) != kSpecialSchemes.end();
}

struct UserInfo {
  std::size_t begin = 0;                     // where it begins in the trimmed URL
  std::string_view text;                     // as written
  std::size_t password = std::string::npos;  // where the password begins in `text`
};

// The user information of the URL (surrounding white space trimmed); nothing when it has none.
std::optional<UserInfo> read_user_info(std::string_view url) {
  url = text::trim(url);
  const std::size_t separator = url.find(kSchemeSeparator);
  if (separator == std::string_view::npos || separator == 0) return std::nullopt;
  const std::string_view scheme = url.substr(0, separator);
  for (const char c : scheme) {
    if (!is_scheme_char(c)) return std::nullopt;
  }
  const std::size_t begin = separator + kSchemeSeparator.size();
  const std::size_t end = url.find_first_of(is_special(scheme) ? "/?#\\" : "/?#", begin);
  const std::string_view authority =
      url.substr(begin, end == std::string_view::npos ? end : end - begin);
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::nullopt;
  UserInfo info{.begin = begin, .text = authority.substr(0, at)};
  if (const std::size_t colon = info.text.find(':'); colon != std::string_view::npos) {
    info.password = colon + 1;
  }
  return info;
}

bool has_password(const UserInfo& info) {
  return info.password != std::string::npos && info.password < info.text.size();
}

}  // namespace

std::optional<std::string> url_password(std::string_view url) {
  const std::optional<UserInfo> info = read_user_info(url);
  if (!info || !has_password(*info)) return std::nullopt;
  return std::string(info->text.substr(info->password));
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
  const std::size_t leading = url.size() - text::trim_start(url).size();
  std::string masked(url);
  masked.replace(leading + info->begin, info->text.size(), kMaskedUserInfo);
  return masked;
}

std::string redact_url(std::string_view url) {
  return redact(mask_url_password(url));
}

std::string without_user_info(std::string_view url) {
  const std::optional<UserInfo> info = read_user_info(url);
  if (!info) return std::string(url);
  const std::size_t leading = url.size() - text::trim_start(url).size();
  std::string stripped(url);
  stripped.erase(leading + info->begin, info->text.size() + 1);
  return stripped;
}

}  // namespace qo
