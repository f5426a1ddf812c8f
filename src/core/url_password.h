#pragma once

// The login of an address ("https://user:password@host/..."): where it begins and ends, so that
// its password is known as a secret and masked wherever the address is shown. A login begins
// where the URL reader reads one, after the scheme's ":" and the run of "/" (and "\" for the
// special schemes) the reader skips, so "https:user:pw@h" and "https:///user:pw@h" have one as
// "https://user:pw@h" does. It ends where the reader ends it, at the last "@" of the authority
// (which itself ends only at "/", "?" or "#", "\" too for the special schemes), so a password
// holding a quote, an angle bracket or an unencoded "@" is read whole. When the authority cannot
// be a host that way (a password that holds "/", "?", "#" or "\" after a blank, say), the login
// runs on to the last "@" of the line before the next address: masking shows no part of a
// password the reader would have cut.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qo {

// What stands for the user information of a URL whose password is masked, as `redact` writes it.
inline constexpr std::string_view kMaskedUserInfo = "[REDACTED]";

// The login of one address in a text.
struct UrlLogin {
  std::size_t scheme = 0;  // where the address's scheme begins
  std::size_t begin = 0;   // where the user information begins
  std::size_t end = 0;     // the "@" that ends it, as it is masked
  // The "@" where the URL reader ends it; absent when the reader reads no login there.
  std::optional<std::size_t> read_end;
  // Where its password begins (past the first ":"); absent when it has no ":".
  std::optional<std::size_t> password;

  bool has_password() const { return password && *password < end; }
};

// The logins of the addresses a text holds, in order, none inside another; a line end ends every
// address. Linear in the text's length.
std::vector<UrlLogin> find_url_logins(std::string_view text);

// The same, adding to `looks` how many looks at a byte of the text the finding took (a search
// counts the bytes it passes over): its work, whatever the machine.
std::vector<UrlLogin> find_url_logins(std::string_view text, std::size_t& looks);

// The password of a URL's user information as written (still percent-encoded); nothing when the
// URL has no user information or no password in it.
std::optional<std::string> url_password(std::string_view url);

// The password as written and, when it differs, percent-decoded: the forms a program may print.
std::vector<std::string> url_password_forms(std::string_view url);

// The text with the user information of every address in it that holds a password replaced by
// "[REDACTED]"; any other text unchanged.
std::string mask_url_password(std::string_view url);

// One address as a text shows it: its password masked as a request reads the address (it may
// hold "@", ":" or a quote), then whatever else `redact`'s rules find in it.
std::string redact_url(std::string_view url);

// The URL without the user information the URL reader reads and the "@" after it, so that a
// reader that ends the user information at the first "@" finds the same host; any other text
// unchanged.
std::string without_user_info(std::string_view url);

}  // namespace qo
