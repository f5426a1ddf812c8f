// The credentials of a config.toml as its status shows them: masked whole, whatever they hold,
// read from a real file in a temporary home.
#include "secrets/config_credentials.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/files.h"
#include "remediate/codex_config.h"
#include "support/address_logins.h"
#include "support/scratch_folder.h"

namespace qo {
namespace {

using remediate::codex_config_status;
using remediate::CodexConfigContext;

struct Row {
  std::string what;
  std::string file;
  std::string shown;
};

class ConfigCredentials : public ::testing::Test {
 protected:
  // The status's text for a config.toml holding `content`.
  std::optional<std::string> shown(const std::string& content,
                                   const std::optional<std::string>& tmpl = std::nullopt) {
    home.write(".codex/config.toml", content, 0600);
    const CodexConfigContext ctx{
        .home = home.path(),
        .clock = std::make_shared<platform::ManualClock>(std::chrono::system_clock::time_point{}),
        .files = platform::host_files(),
        .learned = std::make_shared<LearnedSecrets>()};
    const auto status = codex_config_status(ctx, tmpl);
    EXPECT_TRUE(status.ok());
    last_matches = status->matchesTemplate;
    return status->currentRedacted;
  }

  void expect_rows(const std::vector<Row>& rows) {
    for (const Row& row : rows) EXPECT_EQ(shown(row.file), row.shown) << row.what;
  }

  qo::testing::ScratchFolder home;
  std::optional<bool> last_matches;
};

TEST_F(ConfigCredentials, ACredentialStringIsMaskedWholeWhateverItHolds) {
  expect_rows({
      {"&", R"(api_key = "key123&TailAmp77")", R"(api_key = "[REDACTED]")"},
      {"escaped quote", R"(client_secret = "abc\"defTail")", R"(client_secret = "[REDACTED]")"},
      {"blank", "password = \"pass word Tail\"\n", "password = \"[REDACTED]\"\n"},
      {"comma, literal string", "API_KEY = 'abc,defTail'\n", "API_KEY = '[REDACTED]'\n"},
      {"# inside, comment after", R"(token = "ab#cd ef" # mine)", R"(token = "[REDACTED]" # mine)"},
      {"CRLF", "credential = \"a b\"\r\nmodel = \"m\"\r\n",
       "credential = \"[REDACTED]\"\r\nmodel = \"m\"\r\n"},
      {"multi-line basic", "secret = \"\"\"\nline one\nTail \\\"\"\" \"\"\"\nmodel = \"m\"\n",
       "secret = \"\"\"[REDACTED]\"\"\"\nmodel = \"m\"\n"},
      {"multi-line literal, quotes before the end", "secret = '''a\nb Tail'''''\n",
       "secret = '''[REDACTED]'''\n"},
      {"bare words of a broken file", "password = hunter two Tail\n", "password = [REDACTED]\n"},
  });
}

TEST_F(ConfigCredentials, KeyNamesSayWhatIsACredentialInAnyCaseAndPlace) {
  expect_rows({
      {"mixed case", "ApiKey = \"a&Tail\"\nAccessTOKEN = \"b Tail\"\nDB_Password = \"c,Tail\"\n",
       "ApiKey = \"[REDACTED]\"\nAccessTOKEN = \"[REDACTED]\"\nDB_Password = \"[REDACTED]\"\n"},
      {"subtable",
       "[model_providers.gw]\nname = \"Gateway\"\nexperimental_bearer_token = \"t&Tail\"\n",
       "[model_providers.gw]\nname = \"Gateway\"\nexperimental_bearer_token = \"[REDACTED]\"\n"},
      {"dotted key, quoted part", "model_providers.gw.\"X-Api-Key\" = 'k Tail'\n",
       "model_providers.gw.\"X-Api-Key\" = '[REDACTED]'\n"},
      {"escaped key name", R"("Author\u0069zation" = "Basic a b")",
       R"("Author\u0069zation" = "[REDACTED]")"},
      {"inline table",
       R"(http_headers = { "Authorization" = "Bearer ab+/cdTailB64bb==", "X-Trace" = "t1" })",
       R"(http_headers = { "Authorization" = "[REDACTED]", "X-Trace" = "t1" })"},
      {"under a credential's name", "api_keys = [\"k1 Tail\", # first\n  'k2&Tail']\n",
       "api_keys = [\"[REDACTED]\", # first\n  '[REDACTED]']\n"},
  });
}

TEST_F(ConfigCredentials, AValueThatBeginsWithBearerIsMaskedWholeUnderAnyName) {
  expect_rows({
      {"header table", "[model_providers.gw.http_headers]\nX-Forward = \"bearer ab+/cdTail\"\n",
       "[model_providers.gw.http_headers]\nX-Forward = \"[REDACTED]\"\n"},
      {"array", R"(extra = ["Bearer a/b Tail", "plain"])", R"(extra = ["[REDACTED]", "plain"])"},
      {"bare", "auth = Bearer ab+/cd Tail\n", "auth = [REDACTED]\n"},
  });
}

TEST_F(ConfigCredentials, EverythingElseIsLeftAsTheGeneralRulesLeaveIt) {
  const std::string kept =
      "# the api key goes below\n"
      "model = \"gpt-5\"\n"
      "model_auto_compact_token_limit = 300000\n"
      "model_auto_compact_token_limit_scope = \"total\"\n"
      "env_key_instructions = \"set GW_TOKEN first\"\n"
      "bearer_token_env_var = \"GW_TOKEN\"\n"
      "api_key = \"\"\n"
      "note = \"see the bearer of news\"\n";
  EXPECT_EQ(shown(kept), kept);
  // The general rules still apply around a masked value.
  EXPECT_EQ(shown("base_url = \"https://u:pw12@gw.example/v1\"\ntoken = \"a b\"\n"),
            "base_url = \"https://[REDACTED]@gw.example/v1\"\ntoken = \"[REDACTED]\"\n");
  // Only the text shown is masked: the file is compared as it is.
  const std::string file = "api_key = \"key123&TailAmp77\"\n";
  EXPECT_EQ(shown(file, file), "api_key = \"[REDACTED]\"\n");
  EXPECT_EQ(last_matches, true);
}

// A key's own name, read as words, says whether it holds a credential; the tables above it say
// nothing. A number under a credential's name is a credential; a boolean or a date is no secret
// under any name.
TEST_F(ConfigCredentials, OnlyAKeyWhoseNameHoldsACredentialHasItsValueMasked) {
  expect_rows({
      {"bearer token", "experimental_bearer_token = \"t&Tail\"\n",
       "experimental_bearer_token = \"[REDACTED]\"\n"},
      {"upper case", "GITHUB_TOKEN = \"g h\"\nANTHROPIC_AUTH_TOKEN = \"a b\"\n",
       "GITHUB_TOKEN = \"[REDACTED]\"\nANTHROPIC_AUTH_TOKEN = \"[REDACTED]\"\n"},
      {"two words", "OPENAI_API_KEY = \"o p\"\n\"x-api-key\" = \"x y\"\naccessKey = \"c d\"\n",
       "OPENAI_API_KEY = \"[REDACTED]\"\n\"x-api-key\" = \"[REDACTED]\"\naccessKey = "
       "\"[REDACTED]\"\n"},
      {"one word, plural", "apikeys = [\"k 1\"]\nprivate_keys = 'p q'\nsecret_key = \"s t\"\n",
       "apikeys = [\"[REDACTED]\"]\nprivate_keys = '[REDACTED]'\nsecret_key = \"[REDACTED]\"\n"},
      {"more last words",
       "Authorization = \"Basic a b\"\nclient_secret = \"c s\"\ndb_passwd = \"d p\"\n",
       "Authorization = \"[REDACTED]\"\nclient_secret = \"[REDACTED]\"\ndb_passwd = "
       "\"[REDACTED]\"\n"},
      {"plural and compound",
       "tokens = [\"t 1\"]\npasswords = [\"p 1\"]\nmy_secrets = { prod = \"s 1\" }\n"
       "api_tokens = [\"a 1\"]\nclientSecrets = \"c 1\"\n",
       "tokens = [\"[REDACTED]\"]\npasswords = [\"[REDACTED]\"]\nmy_secrets = { prod = "
       "\"[REDACTED]\" }\napi_tokens = [\"[REDACTED]\"]\nclientSecrets = \"[REDACTED]\"\n"},
      {"strings and numbers under a credential, booleans kept",
       "api_key = { value = \"v w\", uses = 5, on = true }\napi_keys = [\"a b\", 1]\n",
       "api_key = { value = \"[REDACTED]\", uses = [REDACTED], on = true }\napi_keys = "
       "[\"[REDACTED]\", [REDACTED]]\n"},
      {"a bare number", "db_password = 31415926535897\npin = 31415926535897\n",
       "db_password = [REDACTED]\npin = [REDACTED]\n"},
  });
  const std::string kept =
      "model_max_output_tokens = 32000\n"
      "max_tokens = 4096\n"
      "max_output_tokens = \"4096\"\n"
      "num_tokens = \"300000\"\n"
      "tokenizer = \"o200k_base\"\n"
      "token_limit = \"128000\"\n"
      "monkey = \"banana\"\n"
      "hotkey = \"ctrl+k\"\n"
      "sort_key = \"name\"\n"
      "primary_key = \"id\"\n"
      "env_key = \"GW_KEY\"\n"
      "bearer_token_env_var = \"GW_TOKEN\"\n"
      "model_auto_compact_token_limit = 300000\n"
      "db_password = 12345678 # set by hand\n"
      "refresh_token = true\n"
      "expires.client_secret = 1979-05-27T07:32:00Z\n"
      "rotate_secret = 0x_bad_or_not\n"
      "[projects.\"/home/u/keys\"]\n"
      "trust_level = \"trusted\"\n"
      "[credentials]\n"
      "user = \"bob\"\n";
  // The bare values under a credential's name that are no boolean or date are masked whole; the
  // rest stays as it is.
  std::string expected = kept;
  for (const auto& [bare, masked] :
       {std::pair{"rotate_secret = 0x_bad_or_not", "rotate_secret = [REDACTED]"},
        std::pair{"db_password = 12345678", "db_password = [REDACTED]"}}) {
    expected.replace(expected.find(bare), std::string_view(bare).size(), masked);
  }
  EXPECT_EQ(shown(kept), expected);
}

// Under a plural "tokens" a string that says a number counts a model's tokens: it is shown, and
// is not learned, so the same number elsewhere stays too; text there is a credential.
TEST_F(ConfigCredentials, ANumberUnderTokensIsACountTextIsACredential) {
  const std::string counts =
      "input_tokens = \"4096\"\n"
      "cached_tokens = \"12345678\"\n"
      "reasoning_tokens = \"2_048\"\n"
      "tokens = \"-1\"\n"
      "api_tokens = [\"300,000\"]\n"
      "# context 12345678\n";
  EXPECT_EQ(shown(counts), counts);
  EXPECT_EQ(config_credential_values(counts), std::vector<std::string>{});
  expect_rows({
      {"text under tokens",
       "tokens = \"t0k3nValue\"\napi_tokens = [\"4096\", \"a1b2c3d4\"]\n"
       "access_tokens = { prod = \"12ab34cd\" }\ninput_tokens = \"4096abc\"\n",
       "tokens = \"[REDACTED]\"\napi_tokens = [\"4096\", \"[REDACTED]\"]\n"
       "access_tokens = { prod = \"[REDACTED]\" }\ninput_tokens = \"[REDACTED]\"\n"},
      {"a number under a singular token is a credential", "refresh_token = \"12345678\"\n",
       "refresh_token = \"[REDACTED]\"\n"},
      {"a credential's array holds no count", "api_key = { tokens = \"4096\" }\n",
       "api_key = { tokens = \"[REDACTED]\" }\n"},
  });
}

// A count under a plural "tokens" is shown in any form a number is written in, and so is a word
// that says there is none; a name that says it holds a variable's name holds no credential, nor
// does a table so named, whatever its keys say.
TEST_F(ConfigCredentials, WhatIsNoCredentialStaysAsWritten) {
  const std::string kept =
      "model = \"gpt-5-codex\"\n"
      "max_tokens = 4096\n"
      "max_output_tokens = \"unlimited\"\n"
      "input_tokens = \"32k\"\n"
      "cached_tokens = \"128K\"\n"
      "output_tokens = \"4096.0\"\n"
      "reasoning_tokens = \"1e6\"\n"
      "tokens = \"0x1000\"\n"
      "api_tokens = [\"auto\", \"none\", 0x1000, 1e6]\n"
      "env_key = \"CORP_API_KEY\"\n"
      "[model_providers.gw]\n"
      "env_http_headers = { \"X-Api-Key\" = \"CORP_GATEWAY_KEY\", Authorization = \"CORP_AUTH\" }\n"
      "env_http_headers.\"X-Auth-Key\" = \"CORP_OTHER_KEY\"\n"
      "[model_providers.other.env_http_headers]\n"
      "\"Ocp-Apim-Subscription-Key\" = \"CORP_SUBSCRIPTION_KEY\"\n"
      "# X-Api-Key = \"CORP_COMMENTED_KEY\"\n";
  EXPECT_EQ(shown(kept), kept);
  EXPECT_EQ(config_credential_values(kept), std::vector<std::string>{});
  // A table's name holds for its own lines only; a header in a comment changes nothing.
  expect_rows({
      {"the next table",
       "[a.env_http_headers]\nX-Key = \"NAME_OF_IT\"\n[b.http_headers]\nX-Key = \"v4lue-9\"\n",
       "[a.env_http_headers]\nX-Key = \"NAME_OF_IT\"\n[b.http_headers]\nX-Key = \"[REDACTED]\"\n"},
      {"a header in a comment", "# [a.env_http_headers]\napi_key = \"v4lue-9\"\n",
       "# [a.env_http_headers]\napi_key = \"[REDACTED]\"\n"},
  });
}

// The credentials an MCP server or a provider holds under names of every kind, in its environment,
// its arguments, its headers and its addresses: masked where they stand and learned, so they are
// masked wherever else a text holds them.
TEST_F(ConfigCredentials, EveryPlaceANameStandsInIsReadByTheOneRule) {
  const std::string file =
      "[mcp_servers.search]\n"
      "command = \"npx\"\n"
      "args = [\"-y\", \"search-server\", \"--api-key\", # the key\n"
      "  \"mcp-arg-K3y9\", \"--token=mcp-tok 7Qz\", \"--max-tokens\", \"4096\", \"--verbose\"]\n"
      "env = { GEMINI_KEY = \"gem-K3y-42x\", LOG_LEVEL = \"debug\" }\n"
      "[model_providers.gw]\n"
      "base_url = \"https://gw.example/v1?key=url-K3y-5&sig=url-S1g-6&page=2\"\n"
      "http_headers = { \"X-Auth-Key\" = \"hdr-Auth-8\", \"Ocp-Apim-Subscription-Key\" = "
      "\"hdr-Sub-9\" }\n"
      "query_params = { key = \"qp-K3y-10\", \"api-version\" = \"2024-06-01\" }\n"
      "[secrets]\n"
      "passphrase = \"pp-value-11\"\n"
      "pass = \"ps-value-12\"\n"
      "pwd = \"pw-value-13\"\n"
      "signing_key = \"sg-value-14\"\n"
      "cookie = \"ck-value-15\"\n"
      "auth = \"au-value-16\"\n"
      "bearer = \"br-value-17\"\n"
      "# all of them: mcp-arg-K3y9 url-S1g-6 pp-value-11\n";
  const std::string masked =
      "[mcp_servers.search]\n"
      "command = \"npx\"\n"
      "args = [\"-y\", \"search-server\", \"--api-key\", # the key\n"
      "  \"[REDACTED]\", \"--token=[REDACTED]\", \"--max-tokens\", \"4096\", \"--verbose\"]\n"
      "env = { GEMINI_KEY = \"[REDACTED]\", LOG_LEVEL = \"debug\" }\n"
      "[model_providers.gw]\n"
      "base_url = \"https://gw.example/v1?key=[REDACTED]&sig=[REDACTED]&page=2\"\n"
      "http_headers = { \"X-Auth-Key\" = \"[REDACTED]\", \"Ocp-Apim-Subscription-Key\" = "
      "\"[REDACTED]\" }\n"
      "query_params = { key = \"[REDACTED]\", \"api-version\" = \"2024-06-01\" }\n"
      "[secrets]\n"
      "passphrase = \"[REDACTED]\"\n"
      "pass = \"[REDACTED]\"\n"
      "pwd = \"[REDACTED]\"\n"
      "signing_key = \"[REDACTED]\"\n"
      "cookie = \"[REDACTED]\"\n"
      "auth = \"[REDACTED]\"\n"
      "bearer = \"[REDACTED]\"\n"
      "# all of them: [REDACTED] [REDACTED] [REDACTED]\n";
  EXPECT_EQ(shown(file), masked);
  EXPECT_EQ(config_credential_values(file),
            (std::vector<std::string>{"au-value-16", "br-value-17", "ck-value-15", "gem-K3y-42x",
                                      "hdr-Auth-8", "hdr-Sub-9", "mcp-arg-K3y9", "mcp-tok 7Qz",
                                      "pp-value-11", "ps-value-12", "pw-value-13", "qp-K3y-10",
                                      "sg-value-14", "url-K3y-5", "url-S1g-6"}));
  // Escapes are read before the names are: the value is masked where it is written.
  expect_rows({
      {"an escaped query parameter",
       R"(url = "https://gw.example/v1?k\u0065y=esc-K3y-1\u0026page=2")",
       R"(url = "https://gw.example/v1?k\u0065y=[REDACTED]\u0026page=2")"},
      {"a flag in a command line", R"(command = "tool --api-key 'cmd K3y 2' --verbose")",
       R"(command = "tool --api-key '[REDACTED]' --verbose")"},
  });
}

// The login of an address in a string goes whole, up to the last "@" before the host, whatever
// its password holds: the string's ends and escapes say where it stops.
TEST_F(ConfigCredentials, AnAddressLoginInAStringIsMaskedWhole) {
  expect_rows({
      {"escaped quote after an @",
       R"(base_url = "https://corpuser:P@ss\"Word12345678@gateway.corp.example/v1")",
       R"(base_url = "https://[REDACTED]@gateway.corp.example/v1")"},
      {"blank", R"(base_url = "https://u:p@ss word99@h.example/v1")",
       R"(base_url = "https://[REDACTED]@h.example/v1")"},
      {"tab in a literal string", "base_url = 'https://u:p@s\tTab99@h.example/'\n",
       "base_url = 'https://[REDACTED]@h.example/'\n"},
      {"escaped tab", R"(base_url = "https://u:p@s\tTab99@h.example/")",
       R"(base_url = "https://[REDACTED]@h.example/")"},
      {"angle brackets, no path", R"(base_url = "https://u:a@b<c>Angle99@h.example")",
       R"(base_url = "https://[REDACTED]@h.example")"},
      {"an escaped @", R"(base_url = "https://u:p\u0040x@y99@h.example:8443/v1?q=1")",
       R"(base_url = "https://[REDACTED]@h.example:8443/v1?q=1")"},
      {"backslash ends the host", R"(base_url = 'https://u:p@ss99@h.example\v1@x')",
       R"(base_url = 'https://[REDACTED]@h.example\v1@x')"},
      {"in an array, two addresses",
       R"(mirrors = ["https://a:b@c d@h1/", "see http://e:f<g>@h2 and ftp://i:j@k@h3/"])",
       R"(mirrors = ["https://[REDACTED]@h1/", "see http://[REDACTED]@h2 and ftp://[REDACTED]@h3/"])"},
      {"multi-line string", "note = \"\"\"\nproxy https://u:p@\"q r@h.example/\n\"\"\"\n",
       "note = \"\"\"\nproxy https://[REDACTED]@h.example/\n\"\"\"\n"},
      {"a login without a password stays", R"(repo = "https://git@h.example/x")",
       R"(repo = "https://git@h.example/x")"},
  });
}

// The same addresses in strings: a login is found where the URL reader finds one, masked whole
// whatever its password holds; an address without one keeps every byte. A basic string's escapes
// are read first.
TEST_F(ConfigCredentials, AnAddressLoginIsFoundWhereTheReaderFindsOne) {
  std::vector<Row> rows;
  for (const testing::AddressLogin& address : testing::address_logins()) {
    rows.push_back(
        {address.what, "u = '" + address.address + "'\n", "u = '" + address.shown + "'\n"});
  }
  rows.push_back({"escaped backslash beside a blank",
                  R"(u = "https://us:p q\\x@host/" # note)"
                  "\n",
                  R"(u = "https://[REDACTED]@host/" # note)"
                  "\n"});
  rows.push_back({"to the last @ of its line",
                  "u = \"\"\"https:///us:p q\\\\x@h1/@h2\nx@h3\"\"\"\n",
                  "u = \"\"\"https:///[REDACTED]@h2\nx@h3\"\"\"\n"});
  expect_rows(rows);
}

// A value is looked at as a reader reads it: escapes decoded, a backslash that ends a line of a
// multi-line string joining it to the next; what is found is masked where it is written.
TEST_F(ConfigCredentials, AValueIsLookedAtAsTheReaderReadsIt) {
  expect_rows({
      {"a login across a joined line",
       "base_url = \"\"\"https://user:abcdefgh\\\n   ijklmnop@gateway.example/v1\"\"\"\n",
       "base_url = \"\"\"https://[REDACTED]@gateway.example/v1\"\"\"\n"},
      {"an escaped blank after Bearer", R"(auth = "Bearer\u0020abc123def456")",
       R"(auth = "[REDACTED]")"},
      {"an escaped tab after Bearer", R"(auth = ["Bearer\tabc123def456"])",
       R"(auth = ["[REDACTED]"])"},
  });
}

// Comments, keys, table headers and what a broken line holds are read too: a commented-out line as
// the line it was, a login wherever it stands.
TEST_F(ConfigCredentials, WhatStandsInNoStringIsReadToo) {
  expect_rows({
      {"a commented-out credential", "# password = \"hunter2 secret\"\n",
       "# password = \"[REDACTED]\"\n"},
      {"commented out twice, without quotes", "## token = abc def\n", "## token = [REDACTED]\n"},
      {"a login in a comment", "model = \"m\" # via https://u:pass word@h.example/\n",
       "model = \"m\" # via https://[REDACTED]@h.example/\n"},
      {"an escaped login in a quoted key", R"("https://u:p\u0040w 12345@h.example" = 1)",
       R"("https://[REDACTED]@h.example" = 1)"},
      {"a login in a table header", "[servers.\"https://u:pw 12345@h.example\"]\n",
       "[servers.\"https://[REDACTED]@h.example\"]\n"},
      {"a login in a bare value", "url = https://u:pw 12@h.example/ and more\n",
       "url = https://[REDACTED]@h.example/ and more\n"},
      {"after an unreadable item", "= \"x\" https://u:pw 12@h.example/\n",
       "= \"x\" https://[REDACTED]@h.example/\n"},
      // Outside a string a line break ends the address: the next line is its own.
      {"an address without an end in a comment", "# see https://user:word\nadmin = x@example.com\n",
       "# see https://user:word\nadmin = x@example.com\n"},
      // A comment in an array or an inline table is read as the line it comments out, where it
      // stands: a key's line, or more of what the array or table holds.
      {"a key's line commented out in an array", "x = [ # password = hunter2secret\n 1 ]\n",
       "x = [ # password = [REDACTED]\n 1 ]\n"},
      {"a credential's value commented out in its array",
       "api_keys = [\n  \"k1-abcdef\",\n  # \"old-secret-key-1\",\n]\n",
       "api_keys = [\n  \"[REDACTED]\",\n  # \"[REDACTED]\",\n]\n"},
      {"a key commented out in an inline table",
       "h = { a = 1, # db_password = \"pw-secret-1\"\n}\n",
       "h = { a = 1, # db_password = \"[REDACTED]\"\n}\n"},
      {"a key's line in a comment in an array's comment",
       "x = [ 1, # 2, # password = abc-secret\n]\n", "x = [ 1, # 2, # password = [REDACTED]\n]\n"},
      {"a key's line in an array in a comment", "# x = [ 1, # password = abc-secret\n",
       "# x = [ 1, # password = [REDACTED]\n"},
      {"prose in a comment in an array",
       "api_keys = [ # first\n  \"k1-abcdef\", # old ones\n]\n# api_keys = [\"k1-abcdef\", # "
       "first\n",
       "api_keys = [ # first\n  \"[REDACTED]\", # old ones\n]\n# api_keys = [\"[REDACTED]\", # "
       "first\n"},
      {"what a comment in an array opens or closes ends with it",
       "api_keys = [ # \"old-key-11\", [ {\n  \"new-key-22\", # ] }\n  \"new-key-33\"\n]\n",
       "api_keys = [ # \"[REDACTED]\", [ {\n  \"[REDACTED]\", # ] }\n  \"[REDACTED]\"\n]\n"},
  });
}

// A secret the file holds is masked wherever else the text holds it, as it is, escaped or on
// joined lines; one of fewer than 6 characters, or a number of fewer than 10 digits, only where
// it is a credential.
TEST_F(ConfigCredentials, ASecretFoundOnceIsMaskedWhereverItStands) {
  expect_rows({
      {"under other names and in comments",
       "password = \"s3cret-Value\"\n"
       "# previous password: s3cret-Value\n"
       "note = \"the old one was s3cret-Value\"\n"
       "same_value = 's3cret-Value'\n"
       "escaped = \"s3cret\\u002DValue\"\n"
       "joined = \"\"\"s3cret-\\\n    Value\"\"\"\n"
       "[model_providers.\"s3cret-Value\"]\n",
       "password = \"[REDACTED]\"\n"
       "# previous password: [REDACTED]\n"
       "note = \"the old one was [REDACTED]\"\n"
       "same_value = '[REDACTED]'\n"
       "escaped = \"[REDACTED]\"\n"
       "joined = \"\"\"[REDACTED]\"\"\"\n"
       "[model_providers.\"[REDACTED]\"]\n"},
      {"short values, and short numbers",
       "api_key = \"abc12\"\nnote = \"abc12\"\ndb_password = 12345678\nport = 12345678\n"
       "retries = 12345678\n",
       "api_key = \"[REDACTED]\"\nnote = \"abc12\"\ndb_password = [REDACTED]\nport = 12345678\n"
       "retries = 12345678\n"},
      {"a long number", "db_password = 1234567890\nport = 1234567890\n",
       "db_password = [REDACTED]\nport = [REDACTED]\n"},
      {"a number under no credential's name", "port = 12345678\nretries = 12345678\n",
       "port = 12345678\nretries = 12345678\n"},
      {"a bearer token in a file that does not parse",
       "experimental_bearer_token = \"tok-abcdef12345\"\nthis line = = is broken\n"
       "note = \"tok-abcdef12345\"\n",
       "experimental_bearer_token = \"[REDACTED]\"\nthis line = = is broken\n"
       "note = \"[REDACTED]\"\n"},
      {"a password", "proxy = 'http://u:pass word1@h/'\n# pass word1\n",
       "proxy = 'http://[REDACTED]@h/'\n# [REDACTED]\n"},
  });
}

// A value is learned where a tool takes it: a variable handed to a program ("-e", "NAME=…"), a
// header after "--header" or alone among the arguments, a query value as sent and decoded, and a
// token after its scheme whole and alone; masked where it stands by the same reading, and wherever
// else the text holds it.
TEST_F(ConfigCredentials, AValueIsLearnedWhereAToolTakesIt) {
  const std::string file =
      "[mcp_servers.github]\n"
      "command = \"docker\"\n"
      "args = [\"run\", \"-e\", \"GITHUB_PERSONAL_ACCESS_TOKEN=ghp-Pat-0a1b\", \"--header\",\n"
      "  \"Authorization: Bearer Sh0rtTk9Q\", \"X-API-Key: xk-Hdr-77\", \"LOG_LEVEL=debug\"]\n"
      "[model_providers.gw]\n"
      "base_url = \"https://gw.example/v1?sig=Ab3dEf%2BGh1%2FjK%3D\"\n"
      "auth_header = \"token Gt5Hn8Kq3\"\n"
      "# echoed: ghp-Pat-0a1b Sh0rtTk9Q xk-Hdr-77 Ab3dEf+Gh1/jK= Gt5Hn8Kq3\n";
  EXPECT_EQ(shown(file),
            "[mcp_servers.github]\n"
            "command = \"docker\"\n"
            "args = [\"run\", \"-e\", \"GITHUB_PERSONAL_ACCESS_TOKEN=[REDACTED]\", \"--header\",\n"
            "  \"Authorization: [REDACTED]\", \"X-API-Key: [REDACTED]\", \"LOG_LEVEL=debug\"]\n"
            "[model_providers.gw]\n"
            "base_url = \"https://gw.example/v1?sig=[REDACTED]\"\n"
            "auth_header = \"[REDACTED]\"\n"
            "# echoed: [REDACTED] [REDACTED] [REDACTED] [REDACTED] [REDACTED]\n");
  const qo::ConfigCredentials found = read_config_credentials(file);
  EXPECT_EQ(found.values,
            (std::vector<std::string>{"Ab3dEf%2BGh1%2FjK%3D", "Ab3dEf+Gh1/jK=", "Bearer Sh0rtTk9Q",
                                      "Gt5Hn8Kq3", "Sh0rtTk9Q", "ghp-Pat-0a1b", "token Gt5Hn8Kq3",
                                      "xk-Hdr-77"}));
  // One reading: what is masked where it stands is what is learned.
  for (const TextSpan& span : found.spans) {
    const std::string written = file.substr(span.begin, span.end - span.begin);
    EXPECT_TRUE(std::ranges::binary_search(found.values, written)) << written;
  }
}

// What is no secret, though it stands under a credential's name, is masked there and nowhere else:
// a word, a dummy key, a placeholder, a short number, a local host, an address's public parts.
// The program's own sentences, model ids, hosts and counts read as they are.
TEST_F(ConfigCredentials, WhatIsNoSecretIsMaskedWhereItStandsAndNowhereElse) {
  const std::string file =
      "password = \"secret\"\n"
      "db_password = 123456\n"
      "OPENAI_API_KEY = \"ollama\"\n"
      "api_key = \"changeme\"\n"
      "passwd = \"password\"\n"
      "token = \"localhost\"\n"
      "pin_secret = \"12345678\"\n"
      "auth = \"00000000\"\n"
      "gateway_key = \"https://gw.example.test/v1\"\n"
      "model = \"gpt-5-codex-123456\"\n"
      "note = \"API keys and other secrets are never included\"\n"
      "hosts = \"localhost:11434 https://gw.example.test/v1 ollama 12345678 00000000 changeme\"\n";
  EXPECT_EQ(shown(file),
            "password = \"[REDACTED]\"\n"
            "db_password = [REDACTED]\n"
            "OPENAI_API_KEY = \"[REDACTED]\"\n"
            "api_key = \"[REDACTED]\"\n"
            "passwd = \"[REDACTED]\"\n"
            "token = \"[REDACTED]\"\n"
            "pin_secret = \"[REDACTED]\"\n"
            "auth = \"[REDACTED]\"\n"
            "gateway_key = \"[REDACTED]\"\n"
            "model = \"gpt-5-codex-123456\"\n"
            "note = \"API keys and other secrets are never included\"\n"
            "hosts = \"localhost:11434 https://gw.example.test/v1 ollama 12345678 00000000 "
            "changeme\"\n");
  EXPECT_EQ(config_credential_values(file), std::vector<std::string>{});
}

// A path of a file or folder the machine holds, or of a file in a folder it holds (a file since
// removed), is masked where it stands but not learned: the paths beside it stay whole. A value
// that only looks like a path is a secret as any other.
TEST_F(ConfigCredentials, APathOnTheMachineIsNotLearned) {
  home.write(".config/gcloud/application_default_credentials.json", "{}", 0600);
  const std::string existing = home / ".config/gcloud/application_default_credentials.json";
  const std::string removed = home / ".config/gcloud/old-credentials.json";
  const std::string file = "[mcp_servers.g.env]\nGOOGLE_APPLICATION_CREDENTIALS = \"" + existing +
                           "\"\nOLD_CREDENTIALS = \"" + removed +
                           "\"\nPATH_LIKE_SECRET = \"/Zq81/Acq9GFz6Y1t9EwL5\"\n";
  const CodexConfigContext ctx{
      .home = home.path(),
      .clock = std::make_shared<platform::ManualClock>(std::chrono::system_clock::time_point{}),
      .files = platform::host_files(),
      .learned = std::make_shared<LearnedSecrets>()};
  home.write(".codex/config.toml", file, 0600);
  const auto status = codex_config_status(ctx, std::nullopt);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(*status->currentRedacted,
            "[mcp_servers.g.env]\nGOOGLE_APPLICATION_CREDENTIALS = \"[REDACTED]\"\n"
            "OLD_CREDENTIALS = \"[REDACTED]\"\nPATH_LIKE_SECRET = \"[REDACTED]\"\n");
  const std::string tool = home / ".config/gcloud/bin/codex";
  for (const std::string& text : {existing, removed, tool}) {
    EXPECT_EQ(ctx.learned->mask("at " + text), "at " + text);
  }
  EXPECT_EQ(ctx.learned->mask("at /Zq81/Acq9GFz6Y1t9EwL5"), "at [REDACTED]");
}

TEST(ConfigCredentialValues, AreWhatAReaderReads) {
  const std::string file =
      "api_key = \"sk-\\u0041bcdef\"\n"
      "joined = \"\"\"https://u:abc\\\n  defgh@h/\"\"\"\n"
      "auth = \"Bearer\\u0020tok123456\"\n"
      "# password = 'commented-out'\n"
      "proxy = 'http://u:p%40ssword@h'\n"
      "short_token = \"abc\"\n"
      "db_password = 12345678\n"
      "token = hunter two\n";
  EXPECT_EQ(config_credential_values(file),
            (std::vector<std::string>{"Bearer tok123456", "abcdefgh", "commented-out", "hunter two",
                                      "p%40ssword", "p@ssword", "sk-Abcdef", "tok123456"}));
  // A password longer than any program uses is masked where it stands, not known by its value.
  const std::string login =
      "u = 'https://u:" + std::string(kMaxKnownPasswordBytes + 1, 'p') + "@h/'\n";
  EXPECT_EQ(config_credential_values(login), std::vector<std::string>{});
  EXPECT_EQ(shown_config_text(login), "u = 'https://[REDACTED]@h/'\n");
}

// A text handed over a piece at a time, in windows far smaller than the file, is read as the
// whole text is: a piece or a window may end anywhere, in an array, an inline table, a multi-line
// string, a comment or a character. What stays open across four windows is read in two parts,
// and what follows it still read.
TEST(ConfigCredentialValues, ReadInPiecesAreThoseOfTheWholeText) {
  std::string text;
  for (int i = 0; i < 150; ++i) {
    text += fmt::format(
        "api_key = \"sk-{0}-abcdef\"\n"
        "tokens = [\n  \"tok-{0}-aaaa\",\n  # password = \"commented-{0}-x\"\n  "
        "\"tok-{0}-bbbb\",\n]\n"
        "note = \"\"\"\nline one\npassword = \"in-a-string-{0}\"\n\"\"\"\n"
        "secret = '''\nmulti-{0}-secret\nsecond line\n'''\n"
        "[model_providers.p{0}]\nbase_url = \"https://u:pw-{0}-login@h.example/v1\"\n"
        "http_headers = {{ \"X-Token\" = \"hdr-{0}-value\", other = \"x\" }}\n"
        "# token = \"in-comment-{0}\"\n"
        "models = [\"a\",\napi_key = \"after-open-{0}\"\n"
        "weird = 'http://u:p{0}%40ss@h'\nname = \"\u4e2d\u6587-{0}\"\ninput_tokens = \"4096\"\n",
        i);
  }
  const std::vector<std::string> whole = config_credential_values(text);
  ASSERT_GT(whole.size(), 1000u);
  for (const std::size_t window : {256, 1024}) {
    for (const std::size_t piece : {1, 5, 300}) {
      ConfigCredentialsInPieces reader(window);
      for (std::size_t at = 0; at < text.size(); at += piece) {
        reader.add(std::string_view(text).substr(at, piece));
      }
      EXPECT_EQ(std::move(reader).values(), whole)
          << "windows of " << window << ", pieces of " << piece;
    }
  }
  const std::string open_long =
      "note = \"\"\"\n" + std::string(3000, 'x') + "\n\"\"\"\npassword = \"after-long-string\"\n";
  ConfigCredentialsInPieces reader(256);
  for (std::size_t at = 0; at < open_long.size(); at += 100) {
    reader.add(std::string_view(open_long).substr(at, 100));
  }
  EXPECT_EQ(std::move(reader).values(), std::vector<std::string>{"after-long-string"});
}

// Arrays and inline tables nested far deeper than any file needs, inside the size bound, get an
// answer; a credential at the bottom is still masked.
TEST_F(ConfigCredentials, AnyNestingIsReadAndACredentialAtAnyDepthIsMasked) {
  constexpr std::size_t kDepth = 100'000;
  const auto repeat = [](std::string_view part, std::size_t times) {
    std::string out;
    out.reserve(part.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += part;
    return out;
  };
  struct DeepRow {
    std::string what;
    std::string file;
    std::string shown;
  };
  const std::vector<DeepRow> rows = {
      {"arrays left open", "a = " + repeat("[", kDepth), "a = " + repeat("[", kDepth)},
      {"inline tables left open", "a = " + repeat("{b=", kDepth), "a = " + repeat("{b=", kDepth)},
      {"a key in the deepest array",
       "client_secret = " + repeat("[", kDepth) + "\"deep s&cret\"" + repeat("]", kDepth) +
           "\nmodel = \"m\"\n",
       "client_secret = " + repeat("[", kDepth) + "\"[REDACTED]\"" + repeat("]", kDepth) +
           "\nmodel = \"m\"\n"},
      {"a key in the deepest inline table",
       "a = " + repeat("{b=", kDepth) + "{token=\"deep s&cret\"}" + repeat("}", kDepth) + "\n",
       "a = " + repeat("{b=", kDepth) + "{token=\"[REDACTED]\"}" + repeat("}", kDepth) + "\n"},
  };
  // Compared whole, but a difference is told by where it begins: the texts are long.
  for (const DeepRow& row : rows) {
    const std::string text = shown(row.file).value_or("");
    const auto [differs, _] = std::ranges::mismatch(text, row.shown);
    EXPECT_TRUE(text == row.shown) << row.what << ": differs from byte " << (differs - text.begin())
                                   << ": " << text.substr(differs - text.begin(), 80);
  }
}

// A file that is no valid TOML still has its credentials masked past where it breaks.
TEST_F(ConfigCredentials, ABrokenFileIsMaskedAsFarAsItCanBeRead) {
  expect_rows({
      {"string left open", "api_key = \"abc def\nmodel = \"m\"\n",
       "api_key = \"[REDACTED]\nmodel = \"m\"\n"},
      {"multi-line string left open", "note = \"\"\" open\napi_key = \"x y\"\n",
       "note = \"\"\" open\napi_key = \"[REDACTED]\"\n"},
      {"array left open", "models = [\"a\",\napi_key = \"x y\"\n",
       "models = [\"a\",\napi_key = \"[REDACTED]\"\n"},
      {"inline table left open", "h = { a = \"1\"\n[gw]\ntoken = \"x y\"\n",
       "h = { a = \"1\"\n[gw]\ntoken = \"[REDACTED]\"\n"},
      {"line that is no key", "= \"x y\"\n]]\ntoken = \"x y\"\n",
       "= \"x y\"\n]]\ntoken = \"[REDACTED]\"\n"},
      // A backslash never takes the line break after it into a quoted key left open.
      {"quoted key left open with a backslash", "\"a\\\ndb_password = \"secret-value-123\"\n",
       "\"a\\\ndb_password = \"[REDACTED]\"\n"},
      {"quoted table name left open with a backslash",
       "[x.\"a\\\ndb_password = \"secret-value-123\"\n",
       "[x.\"a\\\ndb_password = \"[REDACTED]\"\n"},
  });
}

// Nesting left open in every way a broken file can leave it, strings left unterminated, addresses
// without an end: the masking looks at each byte a bounded number of times, so four times the
// file takes about four times the looks (a reading that goes back over a line for each level left
// open takes sixteen).
TEST(ConfigCredentialsWork, GrowsInProportionToTheFileWhateverIsLeftOpen) {
  const auto repeat = [](std::string_view part, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += part;
    return out;
  };
  struct Shape {
    std::string what;
    std::function<std::string(std::size_t)> file;  // about `n` bytes
  };
  const std::vector<Shape> shapes = {
      {"arrays, then a key",
       [&](std::size_t n) {
         return "a = " + repeat("[", n / 2) + "\n" + repeat("k", n / 2) + " = 1\n";
       }},
      {"arrays, then a dotted key",
       [&](std::size_t n) {
         return "a = " + repeat("[", n / 2) + "\n" + repeat("k.", n / 4) + "k = 1\n";
       }},
      {"arrays, then a table header",
       [&](std::size_t n) {
         return "a = " + repeat("[", n / 2) + "\n[" + repeat("k.", n / 4) + "k]\n";
       }},
      {"arrays and inline tables in turn, blanks, a key",
       [&](std::size_t n) {
         return "a = " + repeat("[{b=", n / 8) + "\n" + repeat(" ", n / 2) + "k = 1\n";
       }},
      {"a credential's values left open",
       [&](std::size_t n) { return "token = " + repeat("[1, x, ", n / 8); }},
      {"inline tables, blanks, a table header",
       [&](std::size_t n) {
         return "a = " + repeat("{b=", n / 6) + "\n" + repeat(" ", n / 2) + "[x]\n";
       }},
      {"inline tables, blanks, no key",
       [&](std::size_t n) {
         return "a = " + repeat("{b=", n / 6) + "\n" + repeat(" ", n / 2) + "=\n";
       }},
      {"strings left open",
       [&](std::size_t n) {
         return repeat(R"(a = ["x
b = '''y
c = """z\"
)",
                       n / 32);
       }},
      {"addresses without an end",
       [&](std::size_t n) {
         return "u = \"" + repeat("https:u:p ", n / 20) + repeat("@", n / 2) + "\"\n";
       }},
      {"addresses without a login, in a string",
       [&](std::size_t n) { return "u = \"" + repeat("https:u:p ", n / 10) + "\"\n"; }},
      {"addresses without a login, in a comment",
       [&](std::size_t n) { return "# " + repeat("https://h/ https:u:p ", n / 20); }},
      {"addresses without an end, in a comment",
       [&](std::size_t n) { return "# " + repeat("https:u:p ", n / 20) + repeat("@", n / 2); }},
      {"addresses without an end, in a value without quotes",
       [&](std::size_t n) { return "u = " + repeat("https:u:p ", n / 20) + repeat("@", n / 2); }},
      {"addresses without an end, in a quoted key",
       [&](std::size_t n) {
         return "\"" + repeat("https:u:p ", n / 20) + repeat("@", n / 2) + "\" = 1\n";
       }},
      {"addresses without an end, over lines of a string",
       [&](std::size_t n) {
         return "u = \"\"\"" + repeat("https:u:p \\\n", n / 24) + repeat("@", n / 2) + "\"\"\"\n";
       }},
      {"comments within comments", [&](std::size_t n) { return repeat("# ", n / 2); }},
      {"key lines in comments in arrays, each within the one before",
       [&](std::size_t n) { return "a = [ " + repeat("# k = [ ", n / 8); }},
      {"key lines in comments in arrays, over lines",
       [&](std::size_t n) { return "a = [\n" + repeat("# k = [ # k = 1\n", n / 16); }},
      {"comments in arrays and inline tables opening more",
       [&](std::size_t n) { return "token = [ " + repeat("# [ { k = [ \"x\", ", n / 20); }},
      {"credentials without quotes",
       [&](std::size_t n) { return repeat("token = abc def\n", n / 16); }},
  };
  constexpr std::size_t kSmall = std::size_t{64} << 10;
  for (const Shape& shape : shapes) {
    const std::size_t small = config_credentials_looks(shape.file(kSmall));
    const std::size_t large = config_credentials_looks(shape.file(4 * kSmall));
    EXPECT_LE(large, 5 * small) << shape.what << ": " << small << " looks at 64 KiB, " << large
                                << " at 256 KiB";
  }
}

}  // namespace
}  // namespace qo
