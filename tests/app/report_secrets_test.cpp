// Secrets seeded everywhere the report looks, through the headless driver: settings, the machine's
// variables (process, registry store, a profile line), configuration files, a CC Switch entry, a
// failing tool's output and a gateway that echoes the key to verification, and the page's
// snapshot, symptoms and verification results. Neither the report, the saved file nor the
// log may hold a secret or any 12-character piece of one. The seed is printed; QO_TEST_SEED
// replays it. Then which values of the machine count as secrets: a key a profile sets does, a
// plain word in a variable named like a key does not.
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/driver_home.h"
#include "core/json_record.h"
#include "platform/registry.h"
#include "support/https_server.h"

namespace qo::app {
namespace {

using qo::testing::read_file;
using testing::DriverHome;
using testing::DriverRun;

class SecretMaker {
 public:
  explicit SecretMaker(uint64_t seed) : rng_(seed) {}

  // A secret of `min` to `max` characters taken from `alphabet`, remembered for the final look.
  std::string secret(std::string_view alphabet, std::size_t min, std::size_t max) {
    std::string s;
    const std::size_t n = pick(min, max);
    for (std::size_t i = 0; i < n; ++i) s += alphabet[pick(0, alphabet.size() - 1)];
    secrets_.push_back(s);
    return s;
  }

  // A text holding one secret in a shape the mask promises to catch, with random letter case,
  // separators and surroundings. `with_slash` allows the URL shape.
  std::string shaped(bool with_slash = true) {
    static constexpr std::string_view kAlnum =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static constexpr std::string_view kKey =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
    static constexpr std::string_view kToken =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-";
    const std::string before = one_of({"", " ", "see ", "(", "x"});
    const std::string after = one_of({"", " ", ")", " end", "\n"});
    std::string body;
    switch (pick(0, with_slash ? 3 : 2)) {
      case 0: body = "sk-" + secret(kKey, 9, 40); break;
      case 1:
        body = mixed_case("bearer") + one_of({" ", "\t", "  "}) + secret(kToken, 12, 40);
        break;
      case 2: {
        const std::string name = mixed_case(
            one_of({"api_key", "api-key", "apikey", "authorization", "x-api-key", "token"}));
        const std::string quote = one_of({"", "\"", "'"});
        body = name + quote + one_of({"", " "}) + one_of({":", "="}) + one_of({"", " "}) + quote +
               secret(kAlnum, 12, 40) + quote;
        break;
      }
      default:
        body =
            "https://" + secret(kAlnum, 12, 20) + ":" + secret(kAlnum, 12, 30) + "@127.0.0.1:1/p";
    }
    return before + body + after;
  }

  // The faults: each secret, or a 12-character piece of one, found in `text`.
  std::vector<std::string> found_in(const std::string& text) const {
    std::vector<std::string> found;
    for (const auto& s : secrets_) {
      for (std::size_t i = 0; i + 12 <= s.size(); ++i) {
        if (text.find(s.substr(i, 12)) != std::string::npos) {
          found.push_back(s);
          break;
        }
      }
    }
    return found;
  }

 private:
  std::size_t pick(std::size_t min, std::size_t max) {
    return std::uniform_int_distribution<std::size_t>(min, max)(rng_);
  }
  std::string one_of(std::initializer_list<const char*> options) {
    return *(options.begin() + pick(0, options.size() - 1));
  }
  std::string mixed_case(std::string word) {
    for (char& c : word) {
      if (pick(0, 1) == 1) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return word;
  }

  std::mt19937_64 rng_;
  std::vector<std::string> secrets_;
};

uint64_t test_seed() {
  if (const char* fixed = std::getenv("QO_TEST_SEED")) return std::strtoull(fixed, nullptr, 10);
  return std::random_device{}();
}

TEST(ReportSecrets, SeededSecretsReachNeitherTheReportNorTheFileNorTheLog) {
  const uint64_t seed = test_seed();
  std::printf("report secrets seed: %llu (QO_TEST_SEED replays it)\n",
              static_cast<unsigned long long>(seed));
  SCOPED_TRACE("seed " + std::to_string(seed));
  SecretMaker maker(seed);
  DriverHome home;

  // Settings, every probe on a closed loopback port.
  const json::Value settings = {
      {"company", {{"name", "ACME " + maker.shaped()}}},
      {"gateway",
       {{"baseUrl", "https://" + maker.secret("abcdefghijklmnop", 12, 16) + ":" +
                        maker.secret("ABCDEFGHIJKLMNOP0123456789", 12, 24) + "@127.0.0.1:1/v1"},
        {"protocol", "responses"},
        {"presetProviderName", "Q"}}},
  };
  home.write_loopback_settings(settings);

  // The machine: variables of any shape, the typed key without its prefix among them.
  constexpr std::string_view kAny =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  home.extra_env.push_back("OPENAI_API_KEY=" + maker.secret(kAny, 24, 48));
  home.extra_env.push_back("OPENAI_BASE_URL=" + maker.shaped());
  platform::JsonRegistryStore registry(home.path("registry.json"));
  ASSERT_TRUE(registry
                  .write_value(platform::RegistryRoot::CurrentUser, "Environment",
                               "ANTHROPIC_AUTH_TOKEN",
                               platform::RegistryValue::string(maker.secret(kAny, 16, 40)))
                  .ok());
  // A new terminal finds a codex that fails with a secret in its output.
  home.set_new_terminal_path();
  home.root.write("codex-output.txt", "line\n" + maker.shaped() + "\nHTTP 401\n");
  home.root.script("fresh/codex", "cat '" + home.path("codex-output.txt").string() + "'\nexit 1");
  home.root.write("Documents/PowerShell/profile.ps1",
                  "$env:ANTHROPIC_API_KEY = '" + maker.secret(kAny, 16, 40) + "'\n");
  home.root.write(".codex/config.toml", "experimental_bearer_token = \"" +
                                            maker.secret(kAny, 16, 40) +
                                            "\"\n[model_providers.q]\nbase_url = \"https://u:" +
                                            maker.secret(kAny, 12, 20) + "@h/v1\"\n");
  home.root.write(".codex/auth.json",
                  "{\"OPENAI_API_KEY\":\"" + maker.secret(kAny, 20, 40) + "\"}");
  home.root.write(".claude/settings.json",
                  "{\"env\":{\"ANTHROPIC_AUTH_TOKEN\":\"" + maker.secret(kAny, 20, 40) + "\"}}");
  home.root.write(".cc-switch/" + maker.shaped(false), "");

  // The gateway answers the typed key (of any shape) back in its error.
  test::TestServer gateway;
  home.extra_env.push_back("QO_EXTRA_CA_FILE=" + test::test_ca_file());
  const std::string typed_key = maker.secret(kAny, 24, 48);
  gateway.on(
      "/v1/responses",
      test::Reply{
          .status = 401,
          .body = json::dump(
              {{"error", {{"message", "key " + typed_key + " refused; " + maker.shaped()}}}})});
  const json::Value verify_request = {{"tool", "codex"},
                                      {"gateway",
                                       {{"baseUrl", gateway.url("/v1")},
                                        {"apiKey", typed_key},
                                        {"model", "m"},
                                        {"protocol", "responses"}}}};

  const DriverRun checks =
      home.run({R"({"cmd":"run_env_checks"})",
                json::dump({{"cmd", "verify_setup"}, {"args", {{"request", verify_request}}}})});
  json::Value snapshot = checks.answer(1)["value"];
  ASSERT_TRUE(snapshot.is_object()) << json::dump(checks.answer(1));
  snapshot["checks"][0]["details"].push_back(maker.shaped());
  snapshot["checks"][1]["params"]["extra"] = maker.shaped();

  const json::Value symptoms = {
      {{"kind", "command_failed"}, {"tool", "codex"}, {"outputTail", maker.shaped()}},
      {{"kind", "network_error"}, {"target", maker.shaped()}},
      {{"kind", "app_blocked_by_os"}, {"app", maker.shaped()}},
  };
  const json::Value verified = checks.answer(2)["value"];
  ASSERT_TRUE(verified.is_object()) << json::dump(checks.answer(2));
  EXPECT_EQ(verified["cli"]["ok"], false);
  EXPECT_EQ(verified["gateway"]["httpStatus"], 401);
  json::Value verify = json::Value::array(
      {{{"tool", "codex"},
        {"cli", {{"ok", false}, {"outputTail", maker.shaped()}}},
        {"gateway", {{"ok", false}, {"httpStatus", 401}, {"message", maker.shaped()}}},
        {"runningTerminals", json::Value::array({{{"pid", 1}, {"name", maker.shaped()}}})},
        {"ok", false},
        {"diagnoses", json::Value::array()}}});
  verify.push_back(verified);
  const DriverRun diagnosed = home.run(
      {json::dump({{"cmd", "diagnose"},
                   {"args", {{"request", {{"symptoms", symptoms}, {"snapshot", snapshot}}}}}})});
  const json::Value diagnoses = diagnosed.answer(1)["value"];
  ASSERT_TRUE(diagnoses.is_array()) << json::dump(diagnosed.answer(1));

  const DriverRun built = home.run({json::dump(
      {{"cmd", "build_diagnostic_report"},
       {"args", {{"snapshot", snapshot}, {"diagnoses", diagnoses}, {"verify", verify}}}})});
  const json::Value report = built.answer(1)["value"];
  ASSERT_TRUE(report.is_object()) << json::dump(built.answer(1));
  const std::string markdown = report["markdown"];
  // What the user might still paste in before saving.
  const std::string pasted = markdown + "\n" + maker.shaped() + "\n";
  const DriverRun saved = home.run(
      {json::dump({{"cmd", "save_diagnostic_report"},
                   {"args", {{"path", home.path("report.md").string()}, {"markdown", pasted}}}})});
  ASSERT_EQ(saved.answer(1)["ok"], true) << json::dump(saved.answer(1));

  EXPECT_THAT(markdown, ::testing::HasSubstr("- company: ACME"));
  EXPECT_THAT(markdown, ::testing::HasSubstr("[REDACTED]"));
  EXPECT_THAT(maker.found_in(markdown), ::testing::IsEmpty()) << markdown;
  EXPECT_THAT(maker.found_in(read_file(home.path("report.md"))), ::testing::IsEmpty());
  EXPECT_THAT(maker.found_in(read_file(home.log_file())), ::testing::IsEmpty());
  for (const DriverRun* run : {&checks, &diagnosed, &built, &saved}) {
    EXPECT_THAT(maker.found_in(run->stderr_text), ::testing::IsEmpty());
  }
}

// A key set only in a PowerShell profile, printed by the programs the checks and the
// verification run, is masked in the check's details, the output tail, the report and its file.
TEST(ReportSecrets, AKeyAProfileSetsIsMaskedWhereverAProgramPrintsIt) {
  DriverHome home;
  const std::string key = "profKEYshape77665544aabbcc";
  home.root.write("Documents/PowerShell/Microsoft.PowerShell_profile.ps1",
                  "# the gateway\r\n$env:OPENAI_API_KEY = \"" + key + "\"\r\n");
  home.root.script("bin/node", "echo 'v20.11.1 " + key + "'");
  home.root.script("fresh/codex", "echo 'refused " + key + "'\nexit 1");
  home.set_new_terminal_path();

  const DriverRun checked =
      home.run({R"({"cmd":"run_env_check","args":{"id":"node"}})",
                R"({"cmd":"verify_setup","args":{"request":{"tool":"codex"}}})"});
  const json::Value node = checked.answer(1)["value"];
  ASSERT_TRUE(node.is_object()) << json::dump(checked.answer(1));
  EXPECT_EQ(node["details"], json::Value::array({"node --version: v20.11.1 [REDACTED]"}));
  const json::Value verified = checked.answer(2)["value"];
  ASSERT_TRUE(verified.is_object()) << json::dump(checked.answer(2));
  EXPECT_EQ(verified["cli"]["outputTail"], "refused [REDACTED]");

  // The page sends back what it holds, the key in clear among it.
  json::Value page = verified;
  page["cli"]["outputTail"] = "refused " + key;
  const DriverRun built = home.run({json::dump(
      {{"cmd", "build_diagnostic_report"},
       {"args", {{"diagnoses", json::Value::array()}, {"verify", {verified, page}}}}})});
  const json::Value report = built.answer(1)["value"];
  ASSERT_TRUE(report.is_object()) << json::dump(built.answer(1));
  const std::string markdown = report["markdown"];
  EXPECT_THAT(markdown, ::testing::HasSubstr("refused [REDACTED]"));
  const DriverRun saved = home.run({json::dump(
      {{"cmd", "save_diagnostic_report"},
       {"args", {{"path", home.path("report.md").string()}, {"markdown", markdown}}}})});
  ASSERT_EQ(saved.answer(1)["ok"], true) << json::dump(saved.answer(1));
  for (const std::string& text :
       {json::dump(checked.lines), markdown, read_file(home.path("report.md"))}) {
    EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr(key)));
  }
}

// A value under a variable's credential name is learned only from 8 characters on, and never when
// it is a word that says there is no value: a program named "node" keeps its path and its output,
// and so does the word "disabled".
TEST(ReportSecrets, AShortValueOrANoValueWordInAKeyLikeVariableIsNotLearned) {
  DriverHome home;
  home.extra_env.push_back("FEATURE_TOKEN=node");
  home.extra_env.push_back("TOOL_TOKEN=disabled");
  home.root.script("bin/node", "echo 'v20.11.1 telemetry disabled'");
  const DriverRun run = home.run({R"({"cmd":"run_env_check","args":{"id":"node"}})"});
  const json::Value node = run.answer(1)["value"];
  ASSERT_TRUE(node.is_object()) << json::dump(run.answer(1));
  EXPECT_EQ(node["params"]["path"], home.path("bin/node").string());
  EXPECT_EQ(node["details"], json::Value::array({"node --version: v20.11.1 telemetry disabled"}));
}

// A value under a credential's name is a secret whatever its shape, a token that begins with "/"
// and a path alike; a path under any other name is none.
TEST(ReportSecrets, AValueUnderACredentialsNameIsASecretWhateverItsShape) {
  DriverHome home;
  home.extra_env.push_back("FEATURE_TOKEN=/Zk3q9xY8wL2mN7pQ+4r==");
  home.extra_env.push_back("TOOL_TOKEN=/opt/keys/tool.key");
  home.extra_env.push_back("TOOL_HOME=/usr/bin/node");
  home.root.script("bin/node",
                   "echo 'v20.11.1 /Zk3q9xY8wL2mN7pQ+4r== /opt/keys/tool.key /usr/bin/node'");
  const DriverRun run = home.run({R"({"cmd":"run_env_check","args":{"id":"node"}})"});
  const json::Value node = run.answer(1)["value"];
  ASSERT_TRUE(node.is_object()) << json::dump(run.answer(1));
  EXPECT_EQ(node["details"],
            json::Value::array({"node --version: v20.11.1 [REDACTED] [REDACTED] /usr/bin/node"}));
}

}  // namespace
}  // namespace qo::app
