#pragma once

// Masking a text of secrets known by their value, in every form a text can carry one: as it is,
// behind the backslash escapes of a JSON or TOML string ("\"", "\\", "\/", "\uXXXX",
// "\UXXXXXXXX", ..., and the backslash that joins two lines of a TOML multi-line string) or of a
// program's quoting of a value ("\u{85}", "\0", "\xC2\x85"), percent-encoded once or twice,
// form-encoded, with HTML or XML character references ("&amp;", "&#39;", "&#X2F;"), and base64
// (secrets/text_readings.h); a shorter secret in base64 by its base64 forms, and a login as an
// "Authorization: Basic" header carries it (secrets/base64_forms.h). A part of a secret counts as
// the secret: every run of 12 or more consecutive characters of it (see secrets/secret_runs.h) is
// replaced in every form as well, base64 among them.
// A key's masked forms ("sk-ab****wxyz": a beginning of the key, asterisks, an ending of it) are
// replaced too. Each masked run of the text becomes one "[REDACTED]".
//
// The secrets are read from matchers built once (secrets/secret_matcher.h); a text is masked in
// time linear in its length whatever they hold.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "secrets/secret_matcher.h"
#include "secrets/secret_runs.h"

namespace qo {

// A part of a text, as byte offsets.
struct TextSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool operator==(const TextSpan&) const = default;
};

// The first `keep` bytes of the text masked of the secrets of every matcher and of the spans
// `more` (a caller's own finds, masked in the same pass so that neither hides from the other
// what it looks for), in two rounds. First each secret matched whole, in every reading, and the
// spans. Then, in what that left, the runs of the longer secrets (found in the text as it came, so
// a shorter secret inside a longer one breaks no run) and the masked forms of the keys: a masked
// form is looked for where no secret stood, and its beginning may be a run of the key. The bytes
// past `keep` only tell whether a secret, or a run of one, goes on across the cut, and one that
// does is replaced up to the cut as well; read `kSecretRunReach` bytes further for a run.
std::string mask_by_value(std::string_view text, std::span<const SecretMatcher* const> matchers,
                          std::span<const TextSpan> more = {},
                          std::size_t keep = std::string_view::npos);

// How many steps masking the text of the matchers' secrets takes (each byte of each reading read,
// each step through the automaton of the shorter secrets, each window looked up in the table of
// the longer ones): its work, whatever the machine. It grows with the text's length and not with
// the number of secrets known (those beyond the table aside, which are read for each text).
std::size_t mask_work(std::string_view text, std::span<const SecretMatcher* const> matchers);

// What `mask_by_value` masks but the masked forms of keys, as the spans of the text it replaces
// (in order, those that overlap or touch joined).
std::vector<TextSpan> secret_spans(std::string_view text,
                                   std::span<const SecretMatcher* const> matchers);

// The text with an API key masked as above; a key of fewer than 4 characters (after trimming)
// leaves the text unchanged. Every text taken from a gateway answer passes through it.
std::string mask_secret_in_text(std::string_view text, std::string_view key);

// Whether the masked forms of a key ("sk-ab****wxyz") are replaced too.
enum class MaskedForms { Replace, Keep };

// The same for several keys at once, in time linear in the lengths of the text and the keys.
// With `MaskedForms::Keep` only the key itself is replaced, in every form a text carries it: a
// value that the program shows masked on purpose (a variable's "abc****wxyz") stays as it is.
std::string mask_secrets_in_text(std::string_view text, std::span<const std::string> keys,
                                 MaskedForms forms_too = MaskedForms::Replace);

// What `mask_secrets_in_text` with `MaskedForms::Keep` masks, as spans (see `secret_spans`).
std::vector<TextSpan> secret_spans_in_text(std::string_view text,
                                           std::span<const std::string> keys);

}  // namespace qo
