#pragma once

// The credentials a URL's query carries: the values of the query parameters whose names hold a
// credential by the one rule of names ("?api-key=...", "&sig=...", "?token=...").

#include <string>
#include <string_view>
#include <vector>

#include "secrets/known_secrets.h"

namespace qo {

// The values of the query parameters of the URL a text holds whose names hold a credential (a
// count under a plural "tokens" aside), each as written and, when that differs, percent-decoded
// as the server reads it. The query ends at "#"; its parameters are split at "&" and ";".
std::vector<std::string> url_query_credentials(std::string_view url);

// The secrets of an address the user typed (a gateway's base URL) added to `secrets`, the
// command's own, as the typed key is: the password of its login and the value of every query
// parameter whose name holds a credential ("?api-key=...", "&sig=..."), as written and
// percent-decoded, masked from 4 characters.
void add_typed_address(KnownSecrets& secrets, std::string_view url);

}  // namespace qo
