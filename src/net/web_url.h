#pragma once

// URLs read the way a browser reads what a user types into an address bar: surrounding blanks and
// control characters trimmed, tabs and line breaks dropped, scheme and host lower-cased, "\" as "/"
// for http and https, the default port dropped, "." and ".." segments resolved, characters outside
// the URL set percent-encoded in path, query and fragment, IPv4 hosts in any of their numeric forms
// written as four decimals, IPv6 hosts in their short form, a host outside ASCII mapped and written
// in Punycode ("net/idna.h"). Other schemes are kept whole after their lower-cased scheme.
//
// What is sent anywhere is `href()`, so the request goes exactly where this parser says it goes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace qo::net {

struct WebUrl {
  std::string scheme;    // lower case, without ":"
  std::string username;  // percent-encoded
  std::string password;  // percent-encoded
  // The host as written back: a lower-case name, four decimals, or an IPv6 address in brackets;
  // empty for a scheme other than http and https.
  std::string host;
  // Absent when none was given or it was the scheme's default port.
  std::optional<uint16_t> port;
  // From "/" on for http and https; for other schemes everything after the scheme's ":" up to the
  // query.
  std::string path;
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"

  // http or https: the schemes whose URLs are taken apart here.
  bool special() const;
  // The host without the brackets of an IPv6 address.
  std::string host_name() const;
  // The whole URL as written back.
  std::string href() const;
};

// Parses `text`. A failure is `AppError::Other` whose text says why, e.g. "missing scheme",
// "empty host", "invalid port number", "invalid international domain name: ...".
Result<WebUrl> parse_web_url(std::string_view text);

// The scheme `parse_web_url` reads at the start of `text`, in lower case, also when it refuses
// what follows; nothing when the text begins with no scheme.
std::optional<std::string> web_url_scheme(std::string_view text);

}  // namespace qo::net
