// Which variables hold credentials, and the credentials of npm's settings.
#include "machine/secret_sources.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
  add_variable_secrets(secrets, "HTTPS_PROXY", "http://me:proxyPass1@proxy:3128");
  add_variable_secrets(secrets, "OPENAI_API_KEY", "keyValue123");
  add_variable_secrets(secrets, "EDITOR", "vimValue123");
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

}  // namespace
}  // namespace qo::machine
