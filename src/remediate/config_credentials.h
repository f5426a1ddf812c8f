#pragma once

// The credentials a config.toml holds, masked whole for display. The generic patterns of `redact`
// stop a value at a quote, "&", a blank or a comma and leave its tail in view; a TOML file says
// by its key names which values are secrets, so those values go whole.

#include <string>
#include <string_view>

namespace qo::remediate {

// Whether a key's name says it holds a credential: in any letter case, it ends with "key",
// "token", "secret", "password", "credential" (each also with a final "s") or "authorization".
// "api_key", "X-Api-Key", "accessToken", "Proxy-Authorization" and "credentials" do;
// "model_auto_compact_token_limit" and "env_key_instructions" do not.
bool names_credential(std::string_view key_name);

// The text with every credential value replaced by "[REDACTED]" as it stands in the text: a
// string between its quotes (escapes and all), a bare value whole. A credential value is the value
// of a key whose name says so (`names_credential`), or that lies within one (a table, an inline
// table, an array under such a key), and every value that begins with "Bearer " and a blank, in
// any letter case. An empty string stays empty. Every other byte is kept. The text is read
// leniently, line by line, so a file that is no valid TOML is masked as far as it can be read.
std::string mask_config_credentials(std::string_view toml_text);

}  // namespace qo::remediate
