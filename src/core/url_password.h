#pragma once

// The password in a URL's user information ("https://user:password@host/..."): read, masked for
// the page, and filled in again when the masked URL comes back.

#include <optional>
#include <span>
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

// The text with each masked URL ("scheme://[REDACTED]@host...") given back the user information
// it stood for: that of the URL of `urls` equal to it apart from the user information (scheme,
// host and port compared without letter case, the path as written), else, when none is, that of
// the one URL with a password for its scheme, host and port. A masked URL that no such URL, or
// several with different user information, could have come from stays as it is: a password only
// ever goes back to the address it was given for.
std::string fill_url_passwords(std::string_view text, std::span<const std::string> urls);

}  // namespace qo
