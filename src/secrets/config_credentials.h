#pragma once

// The secrets a config.toml holds, and how a text that shows the file, or a part of it, is masked.
// The generic patterns of `redact` stop a value at a quote, "&", a blank or a comma and leave its
// tail in view; a TOML file says by its key names which values are secrets, so those values go
// whole where they stand, and, once known, wherever else the text holds them.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "secrets/mask.h"
#include "secrets/secret_mask.h"

namespace qo {

// A login's password longer than this is masked where it stands but not known by its value: no
// program uses one so long, and what the login finder reads to the last "@" of a line of text that
// merely looks like addresses can run to megabytes, which every text masked afterwards would be
// searched for.
inline constexpr std::size_t kMaxKnownPasswordBytes = 4096;

// What the text is read as. A credential value is a string or a bare value of a key whose own
// name says so (by the one rule of secrets/credential_name.h; the names of the tables above it
// say nothing), or that lies within an array or inline table under such a key, or an item of an
// array after a flag that names one ("--api-key", then the key), and every value that begins with
// "Bearer " and a blank, in any letter case. Under a plural "tokens" a value that says a number or
// no number (`is_count_text`) is a count, not a credential. A boolean, a date or a time is never
// one, nor is an empty string; a number under a credential's name is. Nothing under a name that
// says it holds a variable's name is one: a key named so (`env_key`), nor a value of an array, an
// inline table or a table named so (`env_http_headers`), whatever its own key says. In every
// other string and bare value, the values its URLs' query parameters and its flags name as
// credentials ("?key=…", "--token=…", secrets/named_credentials.h) are credential values too, and
// so is the value of a string that is a credential's name and its value, as an argument or a header
// holds one ("X-API-Key: …", "GITHUB_PERSONAL_ACCESS_TOKEN=…", secrets/named_pair.h).
// Strings are read as a reader reads them: escapes decoded, a backslash that ends a line
// of a multi-line string joined to the next. A login of an address ("scheme:user:password@host",
// found where the URL reader finds one, `find_url_logins`) is looked for in every other string's
// value, in the names of quoted keys, and in every byte that stands in no string: comments, bare
// keys, table headers and what a broken line holds. A comment is read as the line it comments
// out, so "# password = ..." holds a credential; one between the items of an array or an inline
// table where it stands: in an array, one that begins with a key and "=" as that key's line, any
// other as more of what the array or table holds (where what stands bare in an array is prose, no
// value). The text is read leniently, line by line, so a file that is no valid TOML is read as far
// as it can be, and at any depth of nesting.
//
// What a reading of the text found: where its credential values and logins stand (a string
// between its quotes, escapes and all; a bare value whole; a login up to the "@" before its host),
// in order, and the secrets known by their value: every credential value and every password of a
// login (of at most `kMaxKnownPasswordBytes`), as a reader reads it, also percent-decoded, and the
// token of an authorization without its scheme ("Bearer abc…", "token abc…") beside it whole; of
// an address under a credential's name, only the values its query names as credentials and its
// login's password. Only a value of at least `kMinCredentialChars` characters that is distinctive
// (secrets/distinctive.h) is known by its value; any other is masked only where the file holds it
// as a credential or a login. Sorted, without repeats. Whether a value names an existing path is
// the reader's question, asked of what this finds.
//
// And where the names of variables stand that a key says its value holds (`env_key`, the values of
// `env_http_headers`), each a string whose value is such a name: shown as written, though a
// pattern would take a header's name before one (`"X-Api-Key" = "CORP_GATEWAY_KEY"`) for a
// credential's.
struct ConfigCredentials {
  std::vector<TextSpan> spans;
  std::vector<std::string> values;
  std::vector<TextSpan> names;
};
ConfigCredentials read_config_credentials(std::string_view toml_text);

// The values alone.
std::vector<std::string> config_credential_values(std::string_view toml_text);

// The values of a text handed over a piece at a time, as `config_credential_values` reads the
// whole text, for a file too large to hold whole: at most a few windows of the text are held at
// once. Each window is read up to its last line that begins with nothing open before it (an array,
// an inline table or a multi-line string), and that line is read again with what follows. A
// window is let grow to four times its size for what stays open across it; what stays open
// across that is read in two parts, each as far as it goes.
class ConfigCredentialsInPieces {
 public:
  static constexpr std::size_t kWindowBytes = 1024 * 1024;

  explicit ConfigCredentialsInPieces(std::size_t window = kWindowBytes);

  void add(std::string_view text);
  // Every value found, sorted, without repeats; once the last piece has been added.
  std::vector<std::string> values() &&;

 private:
  void read_window();

  std::size_t window_;
  // The size of the text held at which it is read next.
  std::size_t read_at_;
  std::string held_;
  std::vector<std::string> values_;
};

// The text as the program shows it: what `found` (the reading of this text) holds replaced by
// "[REDACTED]" where it stands, and in the same pass every secret `door` knows wherever else the
// text holds it, as it is or escaped; then the patterns, but on the names of variables `found`
// holds. Every other byte is kept. The file's own values are masked wherever they stand as far as
// `door` knows them: its reader learns them first.
std::string shown_config_text(std::string_view toml_text, const ConfigCredentials& found,
                              const SecretMask& door);
// The text shown by itself: masked of its own secrets alone.
std::string shown_config_text(std::string_view toml_text);

// A text that shows a part of a config.toml (the name of a key or a table, a reader's error that
// quotes the file) as the program shows it: the logins of its addresses masked where they stand,
// and every secret `door` knows (the file's, once learned) wherever it holds them, then the
// patterns.
std::string shown_config_part(std::string_view part, const SecretMask& door);

// How many looks at a byte of the text reading it takes (a search counts the bytes it passes
// over, the login finder its own): its work, whatever the machine, which grows in proportion to
// the text.
std::size_t config_credentials_looks(std::string_view toml_text);

}  // namespace qo
