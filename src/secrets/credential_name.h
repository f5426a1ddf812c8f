#pragma once

// What a name says its value holds: the one rule for every name a value is read under, a
// variable's, a config.toml key's, the key of a header or environment table, a URL's query
// parameter's and a command-line flag's.
//
// The words the rule knows are one table (secrets/credential_name_table.h), which the page reads
// too. A name is read as words: it is split at every ASCII byte that is no letter or digit ("_",
// "-", ".", ":", "/", ...), where a lower-case letter is followed by an upper-case one, and where
// an acronym ends, at a capital that begins a lower-case run ("mySQLPassword", "GHToken"), in any
// letter case; a byte beyond ASCII is a letter ("密码", "пароль", "contraseña"). A word of digits
// alone says nothing ("OPENAI_API_KEY_2"), nor do the digits that end a word ("KEY2"). The name's
// head is its last word, or, when the last words only say in what form the value is written (base,
// value, data, pem, json, ...), the word before them: "SECRET_KEY_BASE", "private_key_pem". Any
// other word after a credential's word says the value is something about the credential, not the
// credential: "token_limit", "password_min_length", "GITHUB_TOKEN_FILE", "key_id", "SSH_AUTH_SOCK".
//
// - A name holds a credential when its head names one, in the plural too. A long word (password,
//   passcode, secret, token, creds, apikey, bearer, the words of the users' languages, ...) names
//   one where it ends the name's letters up to the head's end, its words read together
//   ("PGPASSWORD", "BEARERTOKEN", "PASS_PHRASE", "mot_de_passe", "session_id"). A short word (key,
//   pin, otp, jwt, pwd, pat, sid, sig, auth, pass, hmac) names one only as the head itself, or
//   written together after a word that says what it opens ("apikey", "OPENAIKEY", "ghpat"). Parts
//   of words hold none: "monkey", "hotkey", "keyboard", "tokenizer", "secretary", "passthrough",
//   "bypass" and "compass".
// - A name that says it holds the name of something holds none, and neither does anything under
//   it (the values of a table so named): a name whose first word is "env" and that goes on
//   ("env_key", "env_http_headers"), whose credential's word follows "env" ("gateway_env_key"),
//   or whose last words are "env var" or "env variable" ("bearer_token_env_var").
// - "key" after a word that says it orders, indexes or is pressed ("sort_key", "primary_key",
//   "partition_key", "cache_key", "hot_key") holds none.
// - "token" or "tokens" after a word that counts ("max", "min", "maximum", "minimum", "num",
//   "number", "total": "max_tokens", "max_output_tokens") counts a model's tokens and holds none.
//   Any other plural "tokens" ("input_tokens", "api_tokens", "tokens") may count tokens as well as
//   hold several: a value there that says a number or no number (`is_count_text`) is a count, any
//   other a credential.
//
// A number under a credential's name is a credential as any other value is.

#include <cstdint>
#include <optional>
#include <string_view>

namespace qo {

// What a name says its value holds.
enum class NameHolds : std::uint8_t {
  // Nothing the rule tells apart.
  Other,
  // The name of something else (a variable's): no credential, nor is anything under it.
  NameOf,
  // A plural "tokens": a count when the value says a number or no number, else a credential.
  CountOrCredential,
  Credential,
};

NameHolds what_name_holds(std::string_view name);

// Whether a value under the name may be a credential: `Credential` or `CountOrCredential`.
bool names_credential(std::string_view name);
bool names_credential(NameHolds holds);

// Whether a text is one word that says there is no value, nor a number ("none", "null", "false",
// "unset", "unlimited", ...), in any letter case, blanks around it aside.
bool says_no_value(std::string_view text);

// Whether a text says a number, in any form a count is written in ("4096", "-1", "12_345",
// "300,000", "4096.0", "1e6", "0x1000", "32k", "128K"), or says there is none (`says_no_value`),
// blanks around it aside.
bool is_count_text(std::string_view text);

// Whether the value under a name is a credential: the name holds one, and for a plural "tokens"
// the value is no count. An empty value is none.
bool holds_credential(std::string_view name, std::string_view value);
// The same, for a name already read.
bool holds_credential(NameHolds holds, std::string_view value);

// A command-line flag as one word holds it: one or two "-", a name that begins with a letter and
// goes on with letters, digits, "_", "-" and ".", then the word's end or "=" and a value
// ("--api-key", "-token", "--token=abc").
struct Flag {
  std::string_view name;
  // The value written in the word after "=", when one is.
  std::optional<std::string_view> value;
};
std::optional<Flag> read_flag(std::string_view word);

// Whether a flag of this name takes a credential as its value: its name holds one, and its first
// word is not "no" ("--no-auth" turns something off and takes no value).
bool flag_names_credential(std::string_view flag_name);

// Whether the word is a flag whose value, a credential, is the next word ("--api-key", "--token";
// not "--token=abc", whose value it holds).
bool is_credential_flag(std::string_view word);

}  // namespace qo
