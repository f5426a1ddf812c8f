#pragma once

// Addresses as a text shows them: the login masked whole where there is one, every byte kept
// where there is none.

#include <string>
#include <vector>

namespace qo::testing {

struct AddressLogin {
  std::string what;
  std::string address;
  std::string shown;
};

// The login begins where the URL reader reads one (after any run of "/" and "\" behind a web
// scheme's ":", none included), and a password that holds "/", "?", "#" or "\" beside a blank is
// masked to its last "@"; an address that has no login keeps every byte.
inline const std::vector<AddressLogin>& address_logins() {
  static const std::vector<AddressLogin> rows = {
      {"three slashes", "https:///corpuser:Secret123@gateway.corp.example/v1",
       "https:///[REDACTED]@gateway.corp.example/v1"},
      {"no slash", "https:corpuser:Secret123@gateway.corp.example/v1",
       "https:[REDACTED]@gateway.corp.example/v1"},
      {"backslashes", "https:\\\\corpuser:Secret123@gateway.corp.example/v1",
       "https:\\\\[REDACTED]@gateway.corp.example/v1"},
      {"slash and backslash, capital scheme", "HTTPS:/\\u:Secret123@h.example",
       "HTTPS:/\\[REDACTED]@h.example"},
      {"blank beside a backslash", "https://us:p q\\x@host/", "https://[REDACTED]@host/"},
      {"blank before a backslash", "https://us:p \\q@host/", "https://[REDACTED]@host/"},
      {"blank beside a question mark", "https://us:p ?q@host/", "https://[REDACTED]@host/"},
      {"question mark before a blank", "https://us:p? q@host/", "https://[REDACTED]@host/"},
      {"blank beside a hash", "https://us:p #q@host/v1", "https://[REDACTED]@host/v1"},
      {"blank beside a slash", "https://us:p /q@host/", "https://[REDACTED]@host/"},
      {"slash before a blank", "https://us:p/ q@host/", "https://[REDACTED]@host/"},
      {"blank beside an at sign", "https://us:p @q@host/", "https://[REDACTED]@host/"},
      {"at sign, blank, slash", "https://us:p@ /q@host/", "https://[REDACTED]@host/"},
      {"another scheme, two slashes", "socks5://us:p q@host:1080", "socks5://[REDACTED]@host:1080"},
      // Addresses with no login: every byte stays.
      {"plain", "https://gateway.corp.example/v1", "https://gateway.corp.example/v1"},
      {"login without a password", "https://git@h.example/x", "https://git@h.example/x"},
      {"port, and an @ in the query", "https://h.example:8443/v1?mail=a@b.example",
       "https://h.example:8443/v1?mail=a@b.example"},
      {"an @ in the path", "https:///h/a:b@c", "https:///h/a:b@c"},
      {"IPv6 host", "https://[::1]:8443/v1?to=a:b@c", "https://[::1]:8443/v1?to=a:b@c"},
      {"no slashes after another scheme", "mailto:someone:x@example.com",
       "mailto:someone:x@example.com"},
      {"not an address", "u:p@h", "u:p@h"},
  };
  return rows;
}

}  // namespace qo::testing
