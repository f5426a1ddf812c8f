#pragma once

// The credentials a URL's query carries: the values of the query parameters whose names hold a
// credential by the one rule of names ("?api-key=...", "&sig=...", "?token=...").

#include <string>
#include <string_view>
#include <vector>

namespace qo {

// The values of the query parameters of the URL a text holds whose names hold a credential (a
// count under a plural "tokens" aside), each as written and, when that differs, percent-decoded
// as the server reads it. The query ends at "#"; its parameters are split at "&" and ";".
std::vector<std::string> url_query_credentials(std::string_view url);

}  // namespace qo
