#pragma once

// Where the login of an address ("https://user:password@host/...") begins and ends. One rule
// decides it for every text, here and in the page (`ui/src/components/urlPassword.ts`); both are
// held to the same generated cases (`ui/src/components/urlLoginCases.json`).
//
// An address is read as the URL reader reads it:
// - Tabs (and, in a value, line breaks) are dropped wherever they stand, in the scheme too.
// - A login begins after the scheme's ":" and the run of "/" and "\" the reader skips (any run,
//   none included, for http, https, ws, wss, ftp and file; "//" for other schemes).
// - The address's authority ends at "/", "?" or "#" ("\" too for those schemes), or where the
//   text ends. A login ends at the first "@" after which a host, with or without a port, ends the
//   address: the reader's own "@", the last of the authority, so a password may hold quotes,
//   blanks, ":" and "@".
// - Read among words (`ReadAs::Text`: a log line, program output, a report), an address ends at
//   its line's end, and also at white space, a quote or an angle bracket that follows a whole
//   host (or nothing) after the login's start or after an "@": "https://u:p@host a@b" has the
//   login "u:p", and "https://gw.example says a:b@c" none. Read as one value (`ReadAs::Value`: a
//   setting, a typed address, a config.toml string), only the reader's ends count.
// - An address the reader refuses, whose authority is no host but holds ":" or "@" (a password
//   that holds "/", "?", "#" or "\", or text like "ws:b" or "x://y"), has its login run on to the
//   last "@" before the end of its word: in a value the line's end or an address that begins a
//   word of its own, among words the next white space, quote or angle bracket.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace qo {

// How a text holding addresses is read: as one value the URL reader reads whole, or as text among
// whose words addresses stand.
enum class ReadAs { Value, Text };

// The login of one address in a text.
struct UrlLogin {
  std::size_t scheme = 0;  // where the address's scheme begins
  std::size_t begin = 0;   // where the user information begins
  std::size_t end = 0;     // the "@" that ends it, as it is masked
  // The "@" where the URL reader ends it; absent when the reader refuses the address.
  std::optional<std::size_t> read_end;
  // Where its password begins (past the first ":"); absent when it has none the reader reads (no
  // ":", or nothing after it but what the reader drops).
  std::optional<std::size_t> password;

  bool has_password() const { return password.has_value(); }
};

// The logins of the addresses a text holds, in order, none inside another. Linear in the text's
// length.
std::vector<UrlLogin> find_url_logins(std::string_view text, ReadAs read_as = ReadAs::Value);

// The same, adding to `looks` how many looks at a byte of the text the finding took (a search
// counts the bytes it passes over): its work, whatever the machine.
std::vector<UrlLogin> find_url_logins(std::string_view text, std::size_t& looks,
                                      ReadAs read_as = ReadAs::Value);

// The login of the address a value begins with (blanks and control characters before it aside),
// read as an address the reader refuses: the rule's login for a text that quotes an address whole
// because it could not be used (the transfer layer's refusal of a proxy), also one in which the
// reader reads no login ("http://user:#pw@proxy" has a fragment to it). It runs on to the last
// "@" before the end of its word; nothing without one.
std::optional<UrlLogin> refused_address_login(std::string_view text);

}  // namespace qo
