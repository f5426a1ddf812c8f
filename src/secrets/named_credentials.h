#pragma once

// The values a text names as credentials by the names written before them, wherever the text
// stands: a URL's query parameter ("?key=…", "&sig=…", ";token=…") and a command-line flag
// ("--api-key X", "--token=X", and as a shown list of arguments holds it: "--api-key", "X"), each
// whose name holds a credential by the one rule (secrets/credential_name.h).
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
