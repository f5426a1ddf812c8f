// Which variables hold credentials, and the credentials of npm's settings.
#include "machine/secret_sources.h"

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "machine/existing_paths.h"
#include "machine/profile_text.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/registry.h"
#include "support/issuer_token_samples.h"
#include "support/scratch_folder.h"

namespace qo::machine {
namespace {

TEST(SecretSources, KeyLikeVariablesEndInACredentialWord) {
  for (const char* name : {"OPENAI_API_KEY", "ANTHROPIC_AUTH_TOKEN", "npm_config__authToken",
                           "npm_config_//h/:_authToken", "NPM_CONFIG__AUTH", "GITHUB_TOKEN",
                           "DB_PASSWORD", "AWS_SECRET_ACCESS_KEY", " my_apikey ", "TOKEN",
                           "DB_PASSWORDS", "SERVICE_TOKENS", "my_secrets", "API_KEYS"}) {
    EXPECT_TRUE(is_key_like_env_name(name)) << name;
  }
  for (const char* name : {"OPENAI_BASE_URL", "PATH", "HOME", "SSH_AUTH_SOCK", "KEYBOARD",
                           "GITHUB_TOKEN_FILE", "PWD", "TOKENIZER", "TOKEN_LIMIT", "MONKEY", ""}) {
    EXPECT_FALSE(is_key_like_env_name(name)) << name;
  }
  KnownSecrets secrets;
  const platform::MemoryFiles files;
  const PathsOnMachine paths(files, std::nullopt);
  add_variable_secrets(secrets, "HTTPS_PROXY", "http://me:proxyPass1@proxy:3128", paths);
  add_variable_secrets(secrets, "OPENAI_API_KEY", "keyValue123", paths);
  add_variable_secrets(secrets, "EDITOR", "vimValue123", paths);
  EXPECT_EQ(secrets.mask("proxyPass1 keyValue123 vimValue123"),
            "[REDACTED] [REDACTED] vimValue123");
}

TEST(SecretSources, NpmSettingsGiveTheirTokensPasswordsAndReferencedVariables) {
  const platform::MemoryEnvironment env{{"NPM_TOKEN", "fromEnv123"}};
  const std::string npmrc =
      "; a comment with _authToken=notThis\n"
      "//registry.example/:_authToken = \"tok123\"\r\n"
      "//other.example/:_authToken=${NPM_TOKEN}\n"
      "//unset.example/:_authToken=${NOT_SET}\n"
      "_auth=dXNlcjpwYXNz\n"
      "//h/:_password='cGFzcw=='\n"
      "registry=https://ci:regPass@npm.example/\n"
      "email=me@example.com\n"
      "prefix=/opt/npm\n";
  EXPECT_THAT(
      npm_config_secrets(npmrc, env),
      ::testing::ElementsAre("tok123", "fromEnv123", "dXNlcjpwYXNz", "cGFzcw==", "regPass"));
}

// A token in a format its issuer publishes is learned under any name, wherever it stands in the
// value (an address's query, a header among arguments), and from npm's settings too.
TEST(SecretSources, IssuersTokensAreLearnedUnderAnyName) {
  qo::testing::CyclingDraw draw;
  const platform::MemoryFiles files;
  const PathsOnMachine paths(files, std::nullopt);
  for (const auto& [format, token] : qo::testing::issuer_token_samples(draw)) {
    KnownSecrets secrets;
    add_variable_secrets(secrets, "GIT_REMOTE", "https://git.example.test/r.git?private=" + token,
                         paths);
    add_variable_secrets(secrets, "TOOL_ARGS", "--header 'X-Trace: " + token + "' --verbose",
                         paths);
    add_variable_secrets(secrets, "EDITOR", "vim --clean", paths);
    EXPECT_THAT(secrets.values(), ::testing::ElementsAre(token)) << format;
    EXPECT_THAT(npm_config_secrets("@corp:registry=https://r.example.test/?t=" + token + "\n",
                                   platform::MemoryEnvironment{}),
                ::testing::ElementsAre(token))
        << format;
  }
}

// The secrets of a store as stored (`store` is the registry file's text) and of the profiles in
// `profiles` (file under the home → bytes), with the program's environment `own`.
KnownSecrets secrets_of(const std::string& store,
                        const std::vector<std::pair<std::string, std::string>>& profiles = {},
                        const platform::MemoryEnvironment& own = {}) {
  qo::testing::ScratchFolder scratch;
  const platform::JsonRegistryStore registry(scratch.write("registry.json", store));
  platform::MemoryFiles files;
  const std::filesystem::path home = "/home/u";
  for (const auto& [file, bytes] : profiles) files.put(home / file, bytes);
  const platform::FixedKnownFolders folders(home, std::nullopt, std::nullopt);
  return stored_secrets(registry, folders, files, own);
}

std::string user_values(const std::string& values, const std::string& machine = "") {
  return R"({"HKCU": {"Environment": {)" + values + R"(}}, "HKLM": {)" + machine + "}}";
}

std::string machine_env(const std::string& values) {
  return R"("SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment": {)" + values + "}";
}

std::string value(const std::string& name, const std::string& data,
                  const std::string& type = "REG_SZ") {
  return "\"" + name + R"(": {"type": ")" + type + R"(", "data": ")" + data + "\"}";
}

// A value under a credential's name is learned as stored and as a new session expands it (from
// both keys and the program's environment), whatever its shape, when it is distinctive;
// references as written, and a plain value under any other name, are not.
TEST(SecretSources, StoredValuesAreLearnedAsTheToolReceivesThem) {
  const platform::MemoryEnvironment own{{"OWN_PART", "fromOwnEnv"}};
  const KnownSecrets secrets = secrets_of(
      user_values(
          value("CORP_GATEWAY_KEY", "%CORP_VALUE%", "REG_EXPAND_SZ") + ", " +
              value("JOINED_TOKEN", "%PART_A%%PART_B%", "REG_EXPAND_SZ") + ", " +
              value("PART_A", "joinA1") + ", " + value("PART_B", "joinB2") + ", " +
              value("MISSING_TOKEN", "%QO_NOT_SET%", "REG_EXPAND_SZ") + ", " +
              value("MIXED_SECRET", "%OWN_PART%-tail", "REG_EXPAND_SZ") + ", " +
              value("NPM_REGISTRY", "https://ci:%REG_PW%@npm.example.test/", "REG_EXPAND_SZ") +
              ", " + value("REG_PW", "regPassW0rd") + ", " +
              value("LOWER_API_KEY", "qzmvetrahlpodkwnbcsyxufgijqa") + ", " +
              value("PIN_PASSWORD", "83920174652") + ", " +
              value("PLAIN_SETTING", "plainwordvalue") + ", " + value("INPUT_TOKENS", "128000000") +
              ", " + value("API_TOKENS", "tokensValue9Q") + ", " +
              value("GOOGLE_APPLICATION_CREDENTIALS", "/home/u/.config/gcloud/adc.json") + ", " +
              value("LOCAL_API_KEY", "not-needed") + ", " + value("DB_PASSWORD", "Password") +
              ", " + value("SERVICE_TOKEN", "12345678") + ", " +
              value("GATEWAY_KEY", "https://gw.example.test/v1?api-key=Qk8zN2vX3p%2Bq&v=2"),
          machine_env(value("CORP_VALUE", "corp-Expanded-7Qx") + ", " + value("Path", "/usr/bin"))),
      {{".config/gcloud/adc.json", "{}"}}, own);
  struct Case {
    std::string text;
    bool secret;
  };
  for (const Case& c : std::vector<Case>{
           {"corp-Expanded-7Qx", true},
           {"joinA1joinB2", true},
           {"fromOwnEnv-tail", true},
           {"%OWN_PART%-tail", true},
           {"regPassW0rd", true},
           {"qzmvetrahlpodkwnbcsyxufgijqa", true},
           {"83920174652", true},
           {"%CORP_VALUE%", false},
           {"%PART_A%%PART_B%", false},
           {"%QO_NOT_SET%", false},
           {"joinA1", false},
           {"plainwordvalue", false},
           // A count under a plural "tokens" name is none; any other text there is one.
           {"128000000", false},
           {"tokensValue9Q", true},
           // No secret to learn: a path on the machine, a dummy key, a word, a short number, an
           // address's public parts; the values its query names as credentials are learned.
           {"/home/u/.config/gcloud/adc.json", false},
           {"not-needed", false},
           {"Password", false},
           {"12345678", false},
           {"https://gw.example.test/v1", false},
           {"Qk8zN2vX3p%2Bq", true},
           {"Qk8zN2vX3p+q", true},
       }) {
    EXPECT_EQ(secrets.mask_values("[" + c.text + "]"),
              c.secret ? "[[REDACTED]]" : "[" + c.text + "]")
        << c.text;
  }
}

// A store of many values is read in chunks at once: what is learned, and its order, is what one
// reading of them all in the order of their names learns, repeats across chunks included.
TEST(SecretSources, AStoreOfManyValuesLearnsWhatOneReadingOfThemAllLearns) {
  std::map<std::string, std::string> stored;
  for (int i = 0; i < 70'000; ++i) {
    std::string data = "sk-tool" + std::to_string(i) + "-Qx7vN2pL";
    if (i % 7 == 0)
      data = "https://u" + std::to_string(i % 50) + ":pw-Z" + std::to_string(i) + "@h.test/";
    if (i % 11 == 0) data = "shared-Value-Q7x" + std::to_string(i % 5);
    stored.emplace((i % 3 == 0 ? "TOOL_SETTING_" : "TOOL_API_KEY_") + std::to_string(i), data);
  }
  stored.emplace("HTTPS_PROXY", "proxy-user:proxyPw-77Kq@proxy.test:8080");
  std::string values = value("Path", "/usr/bin");
  for (const auto& [name, data] : stored) values += ", " + value(name, data);
  const KnownSecrets learned = secrets_of(user_values(values));

  platform::MemoryFiles files;
  const PathsOnMachine paths(files, std::filesystem::path("/home/u"));
  KnownSecrets one_reading;
  stored.emplace("Path", "/usr/bin");
  for (const auto& [name, data] : stored) add_variable_secrets(one_reading, name, data, paths);
  EXPECT_EQ(learned.values(), one_reading.values());
  EXPECT_EQ(learned.logins(), one_reading.logins());
  EXPECT_EQ(learned.keys(), one_reading.keys());
  EXPECT_GT(learned.values().size(), 40'000u);
}

// A profile gives its keys in every form a session runs, in UTF-8, UTF-16 and, without a
// byte-order mark, the machine's ANSI code page as the store names it (else 1252).
TEST(SecretSources, ProfilesGiveTheirKeysInEveryFormAndEncoding) {
  const std::string forms =
      "${env:BRACED_API_KEY} = \"bracedValue1\"\r\n"
      "Set-Item -Path Env:ITEM_API_KEY -Value 'itemValue22'\n"
      "setx SETX_TOKEN \"setxValue333\" /M\n"
      "Set-Item Env:REFERENCE_API_KEY \"$env:OTHER_VALUE\"\n";
  const std::string ps = "Documents/PowerShell/profile.ps1";
  const std::string wps = "Documents/WindowsPowerShell/profile.ps1";
  const std::string code_page = R"("SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage": {)";
  struct Case {
    const char* name;
    std::string store;
    std::vector<std::pair<std::string, std::string>> profiles;
    std::vector<std::string> learned;
    std::vector<std::string> not_learned;
  };
  const std::vector<Case> cases = {
      {"UTF-8 and UTF-16",
       user_values(""),
       {{ps, forms}, {wps, encode_profile_text(forms, ProfileEncoding::Utf16Le)}},
       {"bracedValue1", "itemValue22", "setxValue333"},
       {"$env:OTHER_VALUE"}},
      {"the store's code page",
       user_values("", code_page + value("ACP", "936") + "}"),
       {{ps, "# \xC9\xE8\xD6\xC3\n$env:GBK_API_KEY = '\xC3\xDC\xD4\xBFValue12'\n"}},
       {"密钥Value12"},
       {}},
      {"no code page stored",
       user_values(""),
       {{wps, "# R\xE9glages\nsetx LATIN_TOKEN 'caf\xE9Value12'\n"}},
       {"caf\xC3\xA9Value12"},
       {}},
      {"a code page unknown, a byte-order mark not held to",
       user_values("", code_page + value("ACP", "99999") + "}"),
       {{ps, "$env:UNKNOWN_API_KEY = 'caf\xE9Value12'\n"},
        {wps, "\xEF\xBB\xBF$env:MARKED_API_KEY = 'caf\xE9Value34'\n"}},
       {},
       {"caf\xE9Value12", "caf\xE9Value34", "caf\xC3\xA9Value34"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KnownSecrets secrets = secrets_of(c.store, c.profiles);
    for (const std::string& learned : c.learned) {
      EXPECT_EQ(secrets.mask_values("[" + learned + "]"), "[[REDACTED]]") << learned;
    }
    for (const std::string& left : c.not_learned) {
      EXPECT_EQ(secrets.mask_values("[" + left + "]"), "[" + left + "]") << left;
    }
  }
}

}  // namespace
}  // namespace qo::machine
