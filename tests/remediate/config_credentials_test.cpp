// The credentials of a config.toml as its status shows them: masked whole, whatever they hold,
// read from a real file in a temporary home.
#include "remediate/config_credentials.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/files.h"
#include "remediate/codex_config.h"
#include "support/scratch_folder.h"

namespace qo::remediate {
namespace {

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
        .files = platform::host_files()};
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
      {"bare number", "pin_token = 12345678 # set by hand\n",
       "pin_token = [REDACTED] # set by hand\n"},
      {"bare words of a broken file", "password = hunter two Tail\n", "password = [REDACTED]\n"},
  });
}

TEST_F(ConfigCredentials, KeyNamesSayWhatIsACredentialInAnyCaseAndPlace) {
  expect_rows({
      {"mixed case", "ApiKey = \"a&Tail\"\nAccessTOKEN = \"b Tail\"\nDB_Passwords = \"c,Tail\"\n",
       "ApiKey = \"[REDACTED]\"\nAccessTOKEN = \"[REDACTED]\"\nDB_Passwords = \"[REDACTED]\"\n"},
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
      {"table under a credential's name",
       "[credentials]\nuser = \"bob\"\n[other]\nuser = \"bob\"\n",
       "[credentials]\nuser = \"[REDACTED]\"\n[other]\nuser = \"bob\"\n"},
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
  });
}

}  // namespace
}  // namespace qo::remediate
