// One rule says which names hold a credential, wherever the name stands: a variable, a config.toml
// key, the key of a header or environment table, a URL's query parameter and a command-line flag,
// in a config.toml and in any text the program shows.
#include "secrets/credential_name.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ascii.h"
#include "machine/secret_sources.h"
#include "secrets/redact.h"
#include "secrets/shown_config_file.h"

namespace qo {
namespace {

// What the value under the name is.
enum class Holds {
  Credential,
  // A count under a name that may hold credentials too (a plural "tokens"): shown as it is.
  Count,
  None,
};

struct NameCase {
  std::string name;
  std::string value;
  Holds holds;
};

const std::vector<NameCase>& names() {
  static const std::vector<NameCase> cases = {
      // Credentials, alone or after any prefix, in the plural too.
      {"OPENAI_API_KEY", "kV7pQ2mZ9x", Holds::Credential},
      {"OPENAI_API_KEY_2", "kV7pQ2mZ9x", Holds::Credential},
      {"ANTHROPIC_AUTH_TOKEN", "kV7pQ2mZ9x", Holds::Credential},
      {"npm_config__authToken", "kV7pQ2mZ9x", Holds::Credential},
      {"npm_config_//registry.example/:_authToken", "kV7pQ2mZ9x", Holds::Credential},
      {"GEMINI_KEY", "kV7pQ2mZ9x", Holds::Credential},
      {"X-Auth-Key", "kV7pQ2mZ9x", Holds::Credential},
      {"x-api-key", "kV7pQ2mZ9x", Holds::Credential},
      {"Ocp-Apim-Subscription-Key", "kV7pQ2mZ9x", Holds::Credential},
      {"Proxy-Authorization", "Basic kV7pQ2mZ9x", Holds::Credential},
      {"accessToken", "kV7pQ2mZ9x", Holds::Credential},
      {"apikey", "kV7pQ2mZ9x", Holds::Credential},
      {"key", "kV7pQ2mZ9x", Holds::Credential},
      {"sig", "kV7pQ2mZ9x", Holds::Credential},
      {"signature", "kV7pQ2mZ9x", Holds::Credential},
      {"passphrase", "kV7pQ2mZ9x", Holds::Credential},
      {"GPG_PASSPHRASE", "kV7pQ2mZ9x", Holds::Credential},
      {"pass", "kV7pQ2mZ9x", Holds::Credential},
      {"DB_PASS", "kV7pQ2mZ9x", Holds::Credential},
      {"pwd", "kV7pQ2mZ9x", Holds::Credential},
      {"DB_PWD", "kV7pQ2mZ9x", Holds::Credential},
      {"passwords", "kV7pQ2mZ9x", Holds::Credential},
      {"signing_key", "kV7pQ2mZ9x", Holds::Credential},
      {"cookie", "kV7pQ2mZ9x", Holds::Credential},
      {"auth", "kV7pQ2mZ9x", Holds::Credential},
      {"bearer", "kV7pQ2mZ9x", Holds::Credential},
      {"GH_PAT", "kV7pQ2mZ9x", Holds::Credential},
      {"client_credentials", "kV7pQ2mZ9x", Holds::Credential},
      // The words after the credential's only say in what form it is written.
      {"SECRET_KEY_BASE", "kV7pQ2mZ9x", Holds::Credential},
      {"private_key_pem", "kV7pQ2mZ9x", Holds::Credential},
      // A number under a credential's name is a credential.
      {"db_password", "31415926535897", Holds::Credential},
      // A plural "tokens" holds a credential unless the value is a count.
      {"input_tokens", "t0k3nValue", Holds::Credential},
      {"api_tokens", "t0k3nValue", Holds::Credential},
      {"input_tokens", "4096", Holds::Count},
      {"cached_tokens", "32k", Holds::Count},
      {"reasoning_tokens", "128K", Holds::Count},
      {"output_tokens", "4096.0", Holds::Count},
      {"tokens", "1e6", Holds::Count},
      {"api_tokens", "0x1000", Holds::Count},
      {"input_tokens", "unlimited", Holds::Count},
      {"output_tokens", "auto", Holds::Count},
      {"tokens", "none", Holds::Count},
      // No credential: a count, an order, the name of something, words that merely contain one.
      {"max_tokens", "4096", Holds::None},
      {"max_output_tokens", "unlimited", Holds::None},
      {"model_max_output_tokens", "t0k3nValue", Holds::None},
      {"token_limit", "128000", Holds::None},
      {"model_auto_compact_token_limit", "300000", Holds::None},
      {"tokenizer", "o200k_base", Holds::None},
      {"sort_key", "modified", Holds::None},
      {"primary_key", "identifier", Holds::None},
      {"env_key", "CORP_API_KEY", Holds::None},
      {"bearer_token_env_var", "GW_TOKEN", Holds::None},
      {"GITHUB_TOKEN_FILE", "/run/tokens/gh", Holds::None},
      {"key_file", "/home/u/keys/id", Holds::None},
      {"password_file", "/run/secrets/pw", Holds::None},
      {"AWS_ACCESS_KEY_ID", "AKIDEXAMPLE", Holds::None},
      {"SSH_AUTH_SOCK", "/tmp/ssh-agent.sock", Holds::None},
      {"auth_method", "chatgpt", Holds::None},
      {"monkey", "banana bread", Holds::None},
      {"hotkey", "ctrl+k", Holds::None},
      {"keyboard", "dvorak", Holds::None},
      {"passthrough", "enabled", Holds::None},
      {"compass", "northwest", Holds::None},
      {"model", "gpt-5-codex", Holds::None},
      {"PATH", "/usr/bin", Holds::None},
  };
  return cases;
}

// Whether the name can stand as a query parameter's and a flag's.
bool is_plain_name(std::string_view name) {
  if (name.empty() || !is_ascii_letter(name.front())) return false;
  return std::ranges::all_of(name, [](char c) {
    return is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || c == '-' || c == '.';
  });
}

std::string toml_key(std::string_view name) {
  return "\"" + std::string(name) + "\"";
}

// The text with every `value` in it replaced by "[REDACTED]" when the value is a credential's.
std::string expected(std::string text, const NameCase& c) {
  if (c.holds != Holds::Credential) return text;
  for (std::size_t at = text.find(c.value); at != std::string::npos;
       at = text.find(c.value, at + 10)) {
    text.replace(at, c.value.size(), "[REDACTED]");
  }
  return text;
}

std::string status_of(const std::string& file) {
  testing::ShownConfigFile config;
  config.put(file);
  return config.status();
}

TEST(CredentialNames, OneRuleForEveryPlaceANameStands) {
  for (const NameCase& c : names()) {
    SCOPED_TRACE(c.name + " = " + c.value);
    // A variable: told by its name alone, a count being what its value is. "PWD" is the shell's
    // working folder.
    EXPECT_EQ(machine::is_key_like_env_name(c.name),
              c.holds != Holds::None && !iequals_ascii(c.name, "PWD"));

    // config.toml: a key, the key of a header table and of an MCP server's environment, a
    // provider's query parameters, all read by the same rule.
    const std::string quoted = "\"" + c.value + "\"";
    for (const std::string& file : {
             toml_key(c.name) + " = " + quoted + "\n",
             "[model_providers.gw.http_headers]\n" + toml_key(c.name) + " = " + quoted + "\n",
             "[model_providers.gw]\nhttp_headers = { " + toml_key(c.name) + " = " + quoted + " }\n",
             "[mcp_servers.tool]\nenv = { " + toml_key(c.name) + " = " + quoted + " }\n",
             "[model_providers.gw]\nquery_params = { " + toml_key(c.name) + " = " + quoted + " }\n",
         }) {
      EXPECT_EQ(status_of(file), expected(file, c)) << file;
    }
    if (!is_plain_name(c.name) || c.value.find(' ') != std::string::npos) continue;

    // A URL's query parameter and a flag: in any text, and in config.toml, where what is found is
    // learned and masked wherever else the file holds it.
    for (const std::string& text : {
             "GET https://gw.example/v1/models?" + c.name + "=" + c.value + "&page=2 failed",
             "{\"url\":\"https://gw.example/v1?page=2&" + c.name + "=" + c.value + "\"}",
             // (The bearer pattern takes "bearer", a blank and a token whole.)
             "running tool --" + c.name + (c.name == "bearer" ? "=" : " ") + c.value + " --verbose",
             "running tool -" + c.name + "=" + c.value,
             "args: [\"serve\", \"--" + c.name + "\", \"" + c.value + "\"]",
         }) {
      EXPECT_EQ(redact(text), expected(text, c)) << text;
    }
    for (const std::string& file : {
             "base_url = \"https://gw.example/v1?" + c.name + "=" + c.value + "&page=2\"\n",
             "[mcp_servers.tool]\nargs = [\"serve\", \"--" + c.name + "\",\n  " + quoted +
                 "]\nnote = \"" + c.value + "\"\n",
             "[mcp_servers.tool]\nargs = ['--" + c.name + "=" + c.value + "']\n# " + c.value + "\n",
         }) {
      EXPECT_EQ(status_of(file), expected(file, c)) << file;
    }
  }
}

}  // namespace
}  // namespace qo
