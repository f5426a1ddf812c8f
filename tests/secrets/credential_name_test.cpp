// One rule says which names hold a credential, wherever the name stands: a variable, a config.toml
// key, the key of a header or environment table, a URL's query parameter and a command-line flag,
// in a config.toml and in any text the program shows.
#include "secrets/credential_name.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ascii.h"
#include "core/json_record.h"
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
QO_ENUM(Holds, (Credential, "credential"), (Count, "count"), (None, "none"))

struct NameCase {
  std::string name;
  std::string value;
  Holds holds = Holds::None;
};
QO_RECORD(NameCase, name, value, holds)

// The one table of names, credentials and look-alikes, that the page's rule is held to as well.
const std::vector<NameCase>& names() {
  static const std::vector<NameCase> cases = [] {
    const std::string path =
        std::string(QO_SOURCE_DIR) + "/tests/secrets/credential_name_cases.json";
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = json::parse(text.str());
    if (!parsed) return std::vector<NameCase>{};
    auto read = json::read<std::vector<NameCase>>(*parsed);
    return read ? std::move(*read) : std::vector<NameCase>{};
  }();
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
  ASSERT_FALSE(names().empty()) << "tests/secrets/credential_name_cases.json";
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
    // Under a name that holds the names of variables, every value is a variable's name, whatever
    // its own name says. (A value with a blank is no variable's name: under an authorization
    // header's name it reads as the header's scheme and credentials, masked in any text.)
    for (const std::string& file : c.value.find(' ') != std::string::npos
                                       ? std::vector<std::string>{}
                                       : std::vector<std::string>{
                                             "[model_providers.gw]\nenv_http_headers = { " +
                                                 toml_key(c.name) + " = " + quoted + " }\n",
                                             "[mcp_servers.tool]\nheader_env_vars = { " +
                                                 toml_key(c.name) + " = " + quoted + " }\n",
                                         }) {
      EXPECT_EQ(status_of(file), file) << file;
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
