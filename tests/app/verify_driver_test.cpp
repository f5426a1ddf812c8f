// Verification and the running terminals through the headless driver: a temporary home, registry
// store and PATH, fake tools as shell scripts, and a loopback gateway.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/driver_home.h"
#include "core/json_record.h"
#include "platform/child_process.h"
#include "platform/process_list.h"
#include "platform/registry.h"
#include "support/https_server.h"
#include "support/patience.h"
#include "support/scratch_folder.h"

namespace qo::app {
namespace {

using testing::DriverHome;
using testing::DriverRun;

// A program started by the test and ended with its whole tree.
struct Started {
  explicit Started(platform::ChildSpec spec) {
    spec.output = platform::ChildOutput::Null;
    auto started = platform::spawn_child(spec);
    EXPECT_TRUE(started.ok()) << started.error().message();
    if (started.ok()) child.emplace(std::move(*started));
  }
  ~Started() {
    if (child) platform::kill_process_tree(child->pid());
  }
  uint32_t pid() const { return child ? static_cast<uint32_t>(child->pid()) : 0; }
  std::optional<platform::ChildProcess> child;
};

// Waits until a process with this parent and name shows in the list; its id, or 0.
uint32_t wait_for_process(uint32_t parent, const std::string& name) {
  uint32_t found = 0;
  qo::testing::eventually([&] {
    for (const auto& entry : platform::list_processes()) {
      if (entry.parent == parent && entry.name == name) found = entry.pid;
    }
    return found != 0;
  });
  return found;
}

constexpr std::string_view kKey = "sk-verifyKEY0123456789abcdef";

// The ruleIds of an answer's diagnoses, in order.
std::vector<std::string> rule_ids(const json::Value& result) {
  std::vector<std::string> ids;
  for (const auto& diagnosis : result["diagnoses"]) ids.push_back(diagnosis["ruleId"]);
  return ids;
}

class VerifyDriver : public ::testing::Test {
 protected:
  VerifyDriver() {
    home.extra_env.push_back("QO_EXTRA_CA_FILE=" + test::test_ca_file());
    // A new terminal's PATH: "fresh", then the system's; the driver's own is "bin", then the
    // system's.
    home.set_new_terminal_path();
  }

  // The fake codex, in `folder` of the home.
  std::filesystem::path codex(const std::string& body, const std::string& folder = "fresh") {
    return home.root.script(folder + "/codex", body);
  }

  json::Value gateway_values(const std::string& base) const {
    return {{"baseUrl", base},
            {"apiKey", std::string(kKey)},
            {"model", "m"},
            {"protocol", "responses"}};
  }

  // One verify_setup call; its whole answer line.
  json::Value call(const json::Value& request) {
    last = home.run(
        {json::dump({{"id", 1}, {"cmd", "verify_setup"}, {"args", {{"request", request}}}})});
    return last.answer(1);
  }
  // The value of a call that must succeed.
  json::Value verify(const json::Value& request) {
    const json::Value answer = call(request);
    EXPECT_EQ(answer["ok"], true) << json::dump(answer);
    return answer["value"];
  }

  DriverHome home;
  DriverRun last;
};

TEST_F(VerifyDriver, ClassifiesTheToolsVersionRunInANewTerminal) {
  const std::string fresh = home.path("fresh/codex").string();
  const std::string eight_lines =
      "for i in 1 2 3 4 5 6; do echo \"line $i\"; done\n"
      "echo 'auth: Bearer abcdefghijklmnop0123'\necho 'HTTP 401' >&2\nexit 1";
  struct Case {
    std::string what;
    std::string body;  // the fake codex's script
    json::Value cli;
    std::vector<std::string> rules;
  };
  const auto cli = [&](bool ok, json::Value version, json::Value tail, json::Value error_class) {
    return json::Value{{"ok", ok},
                       {"version", version},
                       {"path", fresh},
                       {"outputTail", tail},
                       {"errorClass", error_class}};
  };
  const std::vector<Case> cases{
      {"version", "echo 'codex-cli 3.4.5'", cli(true, "3.4.5", nullptr, nullptr), {}},
      {"version on stderr", "echo 'codex 0.9.1' >&2", cli(true, "0.9.1", nullptr, nullptr), {}},
      {"no digits", "echo 'codex (dev build)'", cli(true, nullptr, nullptr, nullptr), {}},
      {"eight lines and a token",
       eight_lines,
       cli(false, nullptr, "line 4\nline 5\nline 6\nauth: [REDACTED]\nHTTP 401", "command_failed"),
       {"A"}},
      {"silent failure", "exit 1", cli(false, nullptr, nullptr, "command_failed"), {}},
  };
  for (const auto& c : cases) {
    codex(c.body);
    const json::Value result = verify({{"tool", "codex"}});
    EXPECT_EQ(result["cli"], c.cli) << c.what;
    EXPECT_EQ(rule_ids(result), c.rules) << c.what;
    EXPECT_EQ(result["ok"], c.cli["ok"]) << c.what;
    EXPECT_TRUE(result["gateway"].is_null()) << c.what;
  }
}

TEST_F(VerifyDriver, AToolOnlyThisProgramCanSeeIsNotFoundButLocated) {
  home.extra_env.push_back("NPM_CONFIG_PREFIX=" + home.path("npm").string());
  struct Case {
    std::string what;
    std::string folder;  // where the tool lies ("" nowhere)
  };
  for (const Case& c : std::vector<Case>{
           {"the driver's own PATH", "bin"}, {"npm's global folder", "npm"}, {"nowhere", ""}}) {
    std::filesystem::remove_all(home.path("bin/codex"));
    std::filesystem::remove_all(home.path("npm"));
    // The tool would show it ran.
    if (!c.folder.empty()) codex("touch '" + home.path("ran").string() + "'", c.folder);
    const json::Value result = verify({{"tool", "codex"}});
    const json::Value path =
        c.folder.empty() ? json::Value() : json::Value(home.path(c.folder + "/codex").string());
    EXPECT_EQ(result["cli"], (json::Value{{"ok", false},
                                          {"version", nullptr},
                                          {"path", path},
                                          {"outputTail", nullptr},
                                          {"errorClass", "command_not_found"}}))
        << c.what;
    EXPECT_EQ(rule_ids(result), std::vector<std::string>{"E"}) << c.what;
    EXPECT_FALSE(std::filesystem::exists(home.path("ran"))) << c.what;
  }
}

TEST_F(VerifyDriver, WritesEveryMemberInOrderAndWarnsWhatItCouldNotDo) {
  test::TestServer gateway;
  gateway.on("/v1/responses", test::Reply{.status = 200, .body = "{}"});
  // Settings that name no codex: nothing is looked up or run, the probe still runs.
  home.root.write(".config/com.quorvalent.onboarding/app-config.json",
                  R"({"tools": [{"id": "claude-code", "displayName": "Claude Code",
                      "npmPackage": "c", "binary": "claude", "versionArgs": ["--version"],
                      "configDir": "~/.claude"}]})");
  codex("touch '" + home.path("ran").string() + "'");
  const json::Value result =
      verify({{"tool", "codex"}, {"gateway", gateway_values(gateway.url("/v1"))}});
  std::vector<std::string> members;
  for (const auto& [key, value] : result.items()) members.push_back(key);
  EXPECT_EQ(members, (std::vector<std::string>{"tool", "cli", "gateway", "runningTerminals", "ok",
                                               "diagnoses"}));
  EXPECT_EQ(json::dump(result["cli"]),
            R"({"ok":false,"version":null,"path":null,"outputTail":null,"errorClass":"unknown"})");
  EXPECT_EQ(result["gateway"]["ok"], true);
  EXPECT_EQ(result["ok"], false);
  EXPECT_EQ(result["diagnoses"], json::Value::array());
  EXPECT_TRUE(result["runningTerminals"].is_array());
  EXPECT_FALSE(std::filesystem::exists(home.path("ran")));
  EXPECT_THAT(qo::testing::read_file(home.log_file()),
              ::testing::HasSubstr("[quorvalent_onboarding_lib::verify][WARN] verify: no ToolSpec "
                                   "for Codex in app config\n"));

  // A registry that cannot be read: the tool is looked up in the program's own environment.
  std::filesystem::remove(home.path(".config/com.quorvalent.onboarding/app-config.json"));
  home.root.write("registry.json", "[1]");
  codex("echo 'codex 2.0.0'", "bin");
  const json::Value own = verify({{"tool", "codex"}});
  EXPECT_EQ(own["cli"]["version"], "2.0.0");
  EXPECT_EQ(own["cli"]["path"], home.path("bin/codex").string());
  const std::regex fallback(
      R"(\[quorvalent_onboarding_lib::verify\]\[WARN\] verify: cannot build fresh-session )"
      R"(environment \(cannot read machine environment from registry: [^\n]+\); using process )"
      R"(environment\n)");
  EXPECT_TRUE(std::regex_search(qo::testing::read_file(home.log_file()), fallback));
}

TEST_F(VerifyDriver, TurnsTheGatewaysAnswerIntoDiagnosesWithoutShowingTheKey) {
  codex("echo 'codex 1.0.0'");
  test::TestServer gateway;
  gateway.on("/v1/responses", test::Reply{.status = 401,
                                          .body = R"({"error":{"message":"bad key )" +
                                                  std::string(kKey) + R"("}})"});
  const json::Value refused =
      verify({{"tool", "codex"}, {"gateway", gateway_values(gateway.url("/v1"))}});
  EXPECT_EQ(refused["gateway"]["httpStatus"], 401);
  EXPECT_EQ(refused["gateway"]["errorClass"], "auth");
  EXPECT_EQ(rule_ids(refused), std::vector<std::string>{"A"});
  EXPECT_EQ(refused["diagnoses"][0]["params"]["status"], "401");
  EXPECT_EQ(refused["ok"], false);
  std::string seen = json::dump(refused) + last.stderr_text;

  test::TestServer untrusted(test::TestServer::Mode::UntrustedHttps);
  const std::string with_login =
      "https://user:pa55word@127.0.0.1:" + std::to_string(untrusted.port()) + "/v1";
  const json::Value tls =
      verify({{"tool", "codex"}, {"gateway", gateway_values(" " + with_login + " ")}});
  EXPECT_EQ(tls["gateway"]["errorClass"], "tls");
  EXPECT_EQ(rule_ids(tls), std::vector<std::string>{"NET"});
  EXPECT_EQ(tls["diagnoses"][0]["params"]["target"],
            "https://[REDACTED]@127.0.0.1:" + std::to_string(untrusted.port()) + "/v1");
  EXPECT_TRUE(untrusted.requests().empty());
  seen += json::dump(tls);

  // Plain HTTP elsewhere is refused before sending: no symptom, yet not ok.
  const json::Value plain =
      verify({{"tool", "codex"}, {"gateway", gateway_values("http://gw.example/v1")}});
  EXPECT_EQ(plain["gateway"]["errorClass"], "not_https");
  EXPECT_EQ(plain["diagnoses"], json::Value::array());
  EXPECT_EQ(plain["ok"], false);

  // Both failing: the tool's diagnosis and the gateway's.
  std::filesystem::remove(home.path("fresh/codex"));
  const json::Value both =
      verify({{"tool", "codex"}, {"gateway", gateway_values(gateway.url("/v1"))}});
  EXPECT_THAT(rule_ids(both), ::testing::UnorderedElementsAre("A", "E"));

  seen += qo::testing::read_file(home.log_file());
  EXPECT_THAT(seen, ::testing::Not(::testing::HasSubstr(std::string(kKey).substr(3))));
  EXPECT_THAT(seen, ::testing::Not(::testing::HasSubstr("pa55word")));
}

// Keys of no known shape: the one typed for this request and one the new terminal gets from the
// user's environment, printed by a failing tool.
TEST_F(VerifyDriver, AToolPrintingTheKeysItKnowsShowsThemMasked) {
  const std::string typed = "qkey7HtR3mWx9Lp4Tz8Hc2";
  const std::string stored = "envKey5Jd8Qs2Vn6Yb1";
  platform::JsonRegistryStore registry(home.path("registry.json"));
  ASSERT_TRUE(registry
                  .write_value(platform::RegistryRoot::CurrentUser, platform::kUserEnvironmentKey,
                               "ACME_API_KEY", platform::RegistryValue::string(stored))
                  .ok());
  codex("echo \"using " + typed + "\"; echo \"env $ACME_API_KEY\" >&2; exit 1");
  test::TestServer gateway;
  gateway.on("/v1/responses", test::Reply{.status = 200, .body = "{}"});
  json::Value values = gateway_values(gateway.url("/v1"));
  values["apiKey"] = typed;
  const json::Value result = verify({{"tool", "codex"}, {"gateway", values}});
  EXPECT_EQ(result["cli"]["outputTail"], "using [REDACTED]\nenv [REDACTED]");
  EXPECT_EQ(result["cli"]["errorClass"], "command_failed");
  const std::string seen = json::dump(result) + last.stderr_text;
  EXPECT_THAT(seen, ::testing::Not(::testing::HasSubstr(typed)));
  EXPECT_THAT(seen, ::testing::Not(::testing::HasSubstr(stored)));
}

TEST_F(VerifyDriver, ReadsItsRequestInEitherFormAndRefusesWithTheShellsText) {
  codex("echo 'codex 1.0.0'");
  const std::string prefix = "invalid args `request` for command `verify_setup`: ";
  // The answer for each request: the tool verified without a probe, or the refusal's text.
  const std::vector<std::pair<json::Value, std::string>> cases{
      {json::Value{{"tool", "codex"}}, "codex"},
      {json::Value{{"tool", "codex"}, {"gateway", nullptr}}, "codex"},
      {json::Value::array({"codex", nullptr}), "codex"},
      {json::Value{{"x", 1}, {"tool", {{"claude-code", nullptr}}}}, "claude-code"},
      {json::Value::array({"codex"}),
       prefix + "invalid length 1, expected struct VerifyRequest with 2 elements"},
      {json::Value::array({"codex", nullptr, 1}),
       prefix + "invalid length 3, expected fewer elements in array"},
      {json::Value{{"gateway", nullptr}}, prefix + "missing field `tool`"},
      {json::Value{{"tool", "Codex"}},
       prefix + "unknown variant `Codex`, expected `codex` or `claude-code`"},
      {json::Value("codex"),
       prefix + R"(invalid type: string "codex", expected struct VerifyRequest)"},
      {json::Value{{"tool", "codex"},
                   {"gateway", {{"baseUrl", "https://gw.example"}, {"protocol", "responses"}}}},
       prefix + "missing field `apiKey`"},
      {json::Value{{"tool", "codex"},
                   {"gateway",
                    json::Value::array({"https://gw.example", std::string(kKey), "m", "other"})}},
       prefix + "unknown variant `other`, expected one of `responses`, `chat_completions`, "
                "`anthropic_messages`"},
  };
  std::vector<std::string> requests;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    requests.push_back(
        json::dump({{"id", i}, {"cmd", "verify_setup"}, {"args", {{"request", cases[i].first}}}}));
  }
  const DriverRun run = home.run(requests);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const json::Value answer = run.answer(i);
    if (answer["ok"] == true) {
      EXPECT_EQ(answer["value"]["tool"], cases[i].second) << json::dump(cases[i].first);
      EXPECT_TRUE(answer["value"]["gateway"].is_null());
    } else {
      EXPECT_EQ(answer["error"], cases[i].second) << json::dump(cases[i].first);
    }
  }
}

// The tool and the probe run at the same time: each waits for the other to have begun.
TEST_F(VerifyDriver, RunsTheToolAndTheProbeTogether) {
  const std::string started = home.path("tool-started").string();
  const std::string probed = home.path("probe-arrived").string();
  codex("touch '" + started +
        "'\n"
        "i=0; while [ ! -f '" +
        probed +
        "' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n"
        "[ -f '" +
        probed + "' ] && echo 'codex 1.0.0'");
  test::TestServer gateway;
  std::atomic<bool> held_until_tool_started{false};
  gateway.on("/v1/responses", [&](const test::RecordedRequest&) {
    std::ofstream{probed};
    test::Reply reply{.status = 200, .body = "{}"};
    reply.release = [&] { return held_until_tool_started = std::filesystem::exists(started); };
    return reply;
  });
  const json::Value result =
      verify({{"tool", "codex"}, {"gateway", gateway_values(gateway.url("/v1"))}});
  EXPECT_EQ(result["cli"]["ok"], true) << "the tool never saw the probe arrive";
  EXPECT_TRUE(held_until_tool_started) << "the gateway answered before the tool started";
  EXPECT_EQ(result["gateway"]["ok"], true);
}

TEST(TerminalsDriver, ListsTheTerminalsBesideTheProgramOncePerApplication) {
  DriverHome home;
  const auto copy = [&](const char* from, const std::string& to) {
    std::filesystem::copy_file(from, home.path(to));
    return home.path(to);
  };
  // A terminal that started a second process of its own name under it.
  const auto konsole = copy("/bin/sh", "konsole");
  Started terminal(
      {.program = konsole,
       .args = {"konsole", "-c", "'" + konsole.string() + "' -c 'sleep 30; exit 0'; exit 0"}});
  const uint32_t second = wait_for_process(terminal.pid(), "konsole");
  ASSERT_NE(second, 0u);
  // A name longer than the kernel keeps.
  Started server({.program = copy("/bin/sleep", "gnome-terminal-server"),
                  .args = {"gnome-terminal-server", "30"}});
  ASSERT_NE(wait_for_process(platform::current_process_id(), "gnome-terminal-server"), 0u);
  // Not a terminal.
  Started shell({.program = "/bin/bash", .args = {"bash", "-c", "sleep 30; exit 0"}});
  ASSERT_NE(wait_for_process(platform::current_process_id(), "bash"), 0u);

  const DriverRun run = home.run({R"({"id":1,"cmd":"list_running_terminals"})"});
  const json::Value answer = run.answer(1);
  ASSERT_EQ(answer["ok"], true) << json::dump(answer);
  std::vector<std::pair<uint32_t, std::string>> listed;
  for (const auto& terminal : answer["value"]) {
    ASSERT_EQ(terminal.size(), 2u);
    ASSERT_EQ(terminal.begin().key(), "pid");
    listed.emplace_back(terminal["pid"].get<uint32_t>(), terminal["name"].get<std::string>());
  }
  EXPECT_LE(listed.size(), 50u);
  EXPECT_THAT(listed,
              ::testing::Contains(std::pair<uint32_t, std::string>(terminal.pid(), "konsole")));
  EXPECT_THAT(listed, ::testing::Contains(
                          std::pair<uint32_t, std::string>(server.pid(), "gnome-terminal-server")));
  for (const auto& [pid, name] : listed) {
    EXPECT_NE(pid, second);
    EXPECT_NE(pid, shell.pid());
  }
  EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end(), [](const auto& a, const auto& b) {
    return std::tie(a.second, a.first) < std::tie(b.second, b.first);
  }));
}

}  // namespace
}  // namespace qo::app
