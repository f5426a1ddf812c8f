#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "secrets/secret_runs.h"

namespace qo {

// The text with an API key replaced by "[REDACTED]" in every form a text can carry it: as it is,
// behind the backslash escapes of a JSON or TOML string ("\"", "\\", "\/", "\uXXXX",
// "\UXXXXXXXX", ..., and the backslash that joins two lines of a TOML multi-line string),
// percent-encoded and form-encoded; then the masked forms of the key
// ("sk-ab****wxyz": a beginning of the key, asterisks, an ending of it) replaced too. A part of the
// key counts as the key: every run of 12 or more consecutive characters of it (see
// secrets/secret_runs.h) is replaced in every form as well. A key of fewer than 4 characters (after
// trimming) leaves the text unchanged. Every text taken from a gateway answer passes through it.
std::string mask_secret_in_text(std::string_view text, std::string_view key);

// The same for the first `keep` bytes of a text read further than it is shown: the bytes past
// them only tell whether the key, or a run of it, goes on across the cut, and one that does is
// replaced up to the cut as well. Read `kSecretRunReach` bytes further for a run.
std::string mask_secret_in_head(std::string_view text, std::size_t keep, std::string_view key);

// Whether the masked forms of a key ("sk-ab****wxyz") are replaced too.
enum class MaskedForms { Replace, Keep };

// The same for several keys at once, in time linear in the lengths of the text and the keys.
// With `MaskedForms::Keep` only the key itself is replaced, in every form a text carries it: a
// value that the program shows masked on purpose (a variable's "abc****wxyz") stays as it is.
std::string mask_secrets_in_text(std::string_view text, std::span<const std::string> keys,
                                 MaskedForms forms_too = MaskedForms::Replace);

// A part of a text, as byte offsets.
struct TextSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// What `mask_secrets_in_text` with `MaskedForms::Keep` masks, as the spans of the text it replaces
// (in order, those that overlap or touch joined): for a caller that masks spans of its own in the
// same text, all in one pass, so that neither hides from the other what it looks for.
std::vector<TextSpan> secret_spans_in_text(std::string_view text,
                                           std::span<const std::string> keys);

}  // namespace qo
