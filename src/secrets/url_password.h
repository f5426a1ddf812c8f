#pragma once

// URLs shown without their passwords, and the passwords known as secrets, found where the login
// rule ("secrets/url_login.h") finds them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "secrets/url_login.h"

namespace qo {

// What stands for the user information of a URL whose password is masked, as `redact` writes it.
inline constexpr std::string_view kMaskedUserInfo = "[REDACTED]";

// The password of the URL a text holds (surrounding blanks and control characters aside), as the
// URL reader reads it: still percent-encoded, without the tabs and line breaks it drops; nothing
// when the URL has no user information or no password in it.
std::optional<std::string> url_password(std::string_view url);

// That password and, when they differ, as written (tabs and line breaks kept) and percent-decoded:
// the forms a program may print.
std::vector<std::string> url_password_forms(std::string_view url);

// The same for the address read as one the reader refuses (`refused_address_login`): the password
// a text that quotes the address whole because it could not be used shows.
std::vector<std::string> refused_url_password_forms(std::string_view url);

// The text with the user information of every address in it that holds a password replaced by
// "[REDACTED]"; any other text unchanged.
std::string mask_url_password(std::string_view text, ReadAs read_as = ReadAs::Value);

// The URL without the user information the URL reader reads and the "@" after it, so that a
// reader that ends the user information at the first "@" finds the same host; any other text
// unchanged.
std::string without_user_info(std::string_view url);

}  // namespace qo
