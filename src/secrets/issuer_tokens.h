#pragma once

// The formats issuers publish for the tokens and keys they give out: a token in one of them is a
// credential wherever it stands, with no name written before it (a tool's error, a server's echo,
// a log line). One table, a row a format, each a pattern for RE2 whose first group is the secret:
// the token whole, or for a PEM private-key block the body between its BEGIN and END lines, which
// stay as written.
//
// A token stands as a word of its own: what is written right before and after it is no ASCII
// letter, digit or "_" ("ghp_" and its 36 characters inside a longer identifier are no token).
// Look-alikes stay whole: ordinary words, hexadecimal hashes, UUIDs, model ids and paths carry
// none of the prefixes, or not the length after one.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "secrets/secret_mask.h"

namespace qo {

struct IssuerTokenFormat {
  // Whose token, and which kind, as its issuer calls it.
  std::string_view issuer;
  // What every token of the format begins with, one or more, between blanks: a text is read by
  // the pattern only around them.
  std::string_view leads;
  std::string_view pattern;
};

std::span<const IssuerTokenFormat> issuer_token_formats();

// Where the tokens in the issuers' formats stand in the text, in order, none inside another.
std::vector<TextSpan> issuer_token_spans(std::string_view text);

// The tokens the text holds, as written, in order: a value found in a store is learned by them
// wherever it stands in the value (an address's query, a header in a list of arguments).
std::vector<std::string> issuer_tokens_in(std::string_view text);
// The same appended to `secrets`: a file's credentials, then the tokens it holds under any name.
void add_issuer_tokens(std::vector<std::string>& secrets, std::string_view text);

}  // namespace qo
