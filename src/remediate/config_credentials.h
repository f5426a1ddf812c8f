#pragma once

// The credentials a config.toml holds, masked whole for display. The generic patterns of `redact`
// stop a value at a quote, "&", a blank or a comma and leave its tail in view; a TOML file says
// by its key names which values are secrets, so those values go whole.

#include <cstddef>
#include <string>
#include <string_view>

namespace qo::remediate {

// Whether a key's name says it holds a credential. The name is read as words (split at "_", "-",
// "." and where a lower-case letter meets an upper-case one), in any letter case: its last word is
// "token", "secret", "password", "passwd", "credential", "credentials" or "authorization", or its
// last two words are "api", "access", "secret" or "private" and "key" or "keys" (also written as
// one word, "apikey"). "OPENAI_API_KEY", "x-api-key", "accessToken" and "Proxy-Authorization" do;
// "max_tokens", "monkey", "sort_key", "env_key" and "bearer_token_env_var" do not.
bool names_credential(std::string_view key_name);

// The text with every credential value replaced by "[REDACTED]" as it stands in the text: a
// string between its quotes (escapes and all), a bare value whole. A credential value is a string
// or a bare value of a key whose own name says so (`names_credential`; the names of the tables
// above it say nothing), or that lies within an array or inline table under such a key, and every
// value that begins with "Bearer " and a blank, in any letter case. A number, a boolean, a date or
// a time is never masked, nor is an empty string. In every other string, the login of an address
// ("://user:password@host") is masked whole, up to the last "@" before the host, whatever the
// password holds. Every other byte is kept. The text is read leniently, line by line, so a file
// that is no valid TOML is masked as far as it can be read, and at any depth of nesting.
std::string mask_config_credentials(std::string_view toml_text);

// How many looks at a byte of the text `mask_config_credentials` takes (a search counts the bytes
// it passes over): its work, whatever the machine, which grows in proportion to the text.
std::size_t config_credentials_looks(std::string_view toml_text);

}  // namespace qo::remediate
