#pragma once

// URLs shown without their passwords, and the passwords known as secrets, found where the login
// rule ("secrets/url_login.h") finds them. What other areas use of it is declared on the face
// (secrets/mask.h): the forms of an address's password and the address without its login.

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

// The login of the URL a text holds as a request sends it in an "Authorization: Basic" header:
// the user and the password as the URL reader reads them, percent-decoded, joined by ":"; nothing
// when the URL has no password in it.
std::optional<std::string> sent_login(std::string_view url);

// The forms of that password a program may print (`url_password_forms`, secrets/mask.h) for the
// address read as one the reader refuses (`refused_address_login`): the password a text that
// quotes the address whole because it could not be used shows.
std::vector<std::string> refused_url_password_forms(std::string_view url);

// The text with the user information of every address in it that holds a password replaced by
// "[REDACTED]"; any other text unchanged.
std::string mask_url_password(std::string_view text, ReadAs read_as = ReadAs::Value);

}  // namespace qo
