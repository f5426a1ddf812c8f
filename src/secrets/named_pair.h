#pragma once

// A text that is, as a whole, a credential's name and its value, as a program's argument or a
// header holds one: "X-API-Key: abc…", "Authorization: Bearer abc…" (after "--header"), or a
// variable given to a program, "GITHUB_PERSONAL_ACCESS_TOKEN=abc…" (after "-e").

#include <optional>
#include <string_view>

#include "secrets/secret_mask.h"

namespace qo {

// Where the value stands: the text is a name (a letter or "_", then letters, digits, "_", "-" and
// "."), blanks around it aside, then ":" and blanks, or "=" right after the name; the value runs
// to the text's end, trailing blanks aside. Nothing when the name holds no credential by the one
// rule (secrets/credential_name.h), the value is empty, or the name says it is a count.
std::optional<TextSpan> named_pair_value(std::string_view text);

}  // namespace qo
