#pragma once

// The values a text names as credentials by the names written before them, wherever the text
// stands: a URL's query parameter ("?key=…", "&sig=…", ";token=…"), a command-line flag
// ("--api-key X", "--token=X", and as a shown list of arguments holds it: "--api-key", "X") and a
// pair ("DB_PASSWORD=…", "password: …", "{"client_secret": "…"}", "api_token = "…""), each whose
// name holds a credential by the one rule (secrets/credential_name.h), and the cookies of a
// "Cookie" or "Set-Cookie" header.
//
// - A query parameter begins after "?", "&" or ";" and has a name of letters, digits and "_", "-",
//   ".", "~", "[", "]" or a percent-encoded byte (read decoded), then "=". Its value runs to the
//   next "&", "#", blank, control character, quote, backslash, "<", ">" or "`".
// - A flag stands at the start of a word (after a blank, a quote, "(", "[", "{", "," or "="). Its
//   value follows an "=" in the word, or stands in the next word, after blanks (on its line), or
//   after the end of a quoted item, a comma and the next item's quote, as a list shows it (then
//   across lines too). A
//   value runs to the end of its quotes, or, when it stands without, to the next blank, control
//   character or quote. A next word that is a flag itself is no value, and a flag whose first word
//   is "no" ("--no-auth") takes none.
// - A pair's separator is "=" or ":" (not "==", "::" nor "://"). Its name is the word before it,
//   after blanks, in quotes (plain or escaped) or not, of letters, digits, "_", "-", "." and the
//   letters beyond ASCII; a word that begins with "-" is a flag's. Its value follows after blanks:
//   to the end of its quotes on its line, or, written without, to the next white space, control
//   character, quote, "&", ",", "}" or "]". A value that opens a table or a list ("{", "[") or says
//   only "true", "false" or "null" holds none, and neither does a pair named "keys" alone, which
//   lists the names of keys ("keys: model, model_providers").
// - After "Cookie:" every cookie's value is masked ("a=…; b=…"), after "Set-Cookie:" the first
//   (what follows it only says how the cookie is kept).
// - A value already masked ("[REDACTED]" at its start) is left as it is, and so is one the name
//   says is a count (`holds_credential`).

#include <string>
#include <string_view>
#include <vector>

#include "secrets/secret_mask.h"

namespace qo {

// Where the named credentials' values stand in the text, in order, none inside another.
std::vector<TextSpan> named_credential_spans(std::string_view text);

// The text with each named credential's value replaced by "[REDACTED]"; every other byte kept.
std::string mask_named_credentials(std::string text);

}  // namespace qo
