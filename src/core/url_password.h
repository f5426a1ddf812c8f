#pragma once

// The password in the user information of one address ("https://user:password@host/..."): read,
// so that it is known as a secret, and masked where the address is shown. The address is read as
// the URL standard reads it: its authority ends only at "/", "?" or "#" ("\" too for the web's
// schemes), and its user information ends at the last "@" in it, so a password holding a quote,
// an angle bracket or an unencoded "@" is read whole. Texts that hold several addresses (log
// lines, a program's output) are masked by `redact` instead.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qo {

// What stands for the user information of a URL whose password is masked, as `redact` writes it.
inline constexpr std::string_view kMaskedUserInfo = "[REDACTED]";

// The password of a URL's user information as written (still percent-encoded); nothing when the
// URL has no user information or no password in it.
std::optional<std::string> url_password(std::string_view url);

// The password as written and, when it differs, percent-decoded: the forms a program may print.
std::vector<std::string> url_password_forms(std::string_view url);

// The URL with its user information replaced by "[REDACTED]" when it holds a password; any other
// text unchanged.
std::string mask_url_password(std::string_view url);

// One address as a text shows it: its password masked as a request reads the address (it may
// hold "@", ":" or a quote), then whatever else `redact`'s rules find in it.
std::string redact_url(std::string_view url);

// The URL without its user information and the "@" after it, so that a reader that ends the user
// information at the first "@" finds the same host; any other text unchanged.
std::string without_user_info(std::string_view url);

}  // namespace qo
