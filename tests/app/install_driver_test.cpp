// Install plans and jobs through the headless driver: a temporary home, two npm registries on
// loopback HTTPS servers, and a fake npm first on PATH in a folder whose path holds a blank.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/driver_home.h"
#include "checks/network.h"
#include "core/ascii.h"
#include "core/runtime.h"
#include "net/http_client.h"
#include "secrets/redact.h"
#include "support/https_server.h"
#include "support/patience.h"
#include "support/process_probe.h"

namespace qo::app {
namespace {

using namespace std::chrono_literals;
using qo::testing::read_file;
using testing::DriverHome;
using testing::DriverRun;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

json::Value request(const json::Value& id, const std::string& cmd, const json::Value& args) {
  return {{"id", id}, {"cmd", cmd}, {"args", args}};
}

// The "stream: line" texts of one job's output events, in order.
std::vector<std::string> job_lines(const DriverRun& run, const json::Value& job_id) {
  std::vector<std::string> lines;
  for (const auto& payload : run.events("install://output")) {
    if (payload["jobId"] != job_id) continue;
    lines.push_back(payload["stream"].get<std::string>() + ": " +
                    payload["line"].get<std::string>());
  }
  return lines;
}

std::vector<json::Value> job_ends(const DriverRun& run, const json::Value& job_id) {
  std::vector<json::Value> ends;
  for (const auto& payload : run.events("install://done")) {
    if (payload["jobId"] == job_id) ends.push_back(payload);
  }
  return ends;
}

class InstallDriver : public ::testing::Test {
 protected:
  InstallDriver() {
    home.extra_env.push_back("QO_EXTRA_CA_FILE=" + qo::test::test_ca_file());
    npm = home.root.script("npm bin/npm", fake_npm_body()).string();
    home.path_value = home.path("npm bin").string() + ":" + home.path_value;
    std::filesystem::create_directories(home.path("prefix/node_modules"));
    home.root.write("prefix.txt", home.path("prefix").string() + "\n");
    behave("exit 0");
    write_settings(official.url("/"));
    // The mirror answers its probe only after the probe has given up on it, so the official
    // registry is chosen however busy the machine is (were it unreachable too, it would still be
    // chosen as the first of the list).
    mirror.on("/", test::Reply{.status = 200,
                               .release = [] { return false; },
                               .hold_limit = std::chrono::seconds(60)});
  }

  // npm's answer to "prefix -g" comes from prefix.txt; every other run logs its arguments and
  // then does what behaviour.sh says.
  std::string fake_npm_body() const {
    return "if [ \"$1\" = prefix ]; then cat '" + at("prefix.txt") + "'; exit 0; fi\n" +
           "printf '%s\\n' \"$@\" >> '" + at("argv.log") + "'\n" + ". '" + at("behaviour.sh") + "'";
  }
  std::string at(const std::string& name) const { return home.path(name).string(); }
  void behave(const std::string& script) const { home.root.write("behaviour.sh", script + "\n"); }

  void write_settings(const std::string& official_url,
                      std::optional<json::Value> tools = std::nullopt) const {
    json::Value settings = {
        {"mirrors",
         {{"npmRegistries", json::Value::array({{{"id", "official"}, {"url", official_url}},
                                                {{"id", "mirror"}, {"url", mirror.url("/")}}})},
          {"nodeDist", json::Value::array({{{"id", "official"},
                                            {"url", " " + official.url("/dist/") + " "},
                                            {"downloadPage", "  "}}})},
          {"probeTimeoutMs", 1000}}},
        {"codexApp", {{"downloadPage", " https://apps.example/codex "}}},
    };
    if (tools) settings["tools"] = *tools;
    home.root.write(".config/com.quorvalent.onboarding/app-config.json", json::dump(settings));
  }

  // The plan plan_install gives for codex with the given registry address.
  json::Value codex_plan(const std::string& registry_url) const {
    return {{"target", "codex"},
            {"program", npm},
            {"args", {"install", "-g", "@openai/codex", "--registry", registry_url}},
            {"env", json::Value::object()},
            {"displayCommand",
             redact("\"" + npm + "\" install -g @openai/codex --registry " + registry_url)},
            {"registry", {{"id", "official"}, {"url", registry_url}, {"downloadPage", ""}}},
            {"requiresAdmin", false},
            {"explanationCode", "npm_global"},
            {"downloadUrl", nullptr},
            {"installerPath", nullptr}};
  }

  json::Value start(const json::Value& id, const json::Value& plan) const {
    return request(id, "start_install", {{"plan", plan}});
  }

  std::vector<std::string> run_dump(const std::vector<json::Value>& requests) const {
    std::vector<std::string> lines;
    for (const auto& r : requests) lines.push_back(json::dump(r));
    return lines;
  }

  test::TestServer official;
  test::TestServer mirror;
  DriverHome home;
  std::string npm;
};

TEST_F(InstallDriver, PlansAnNpmInstallForEachToolAndAPageForTheRest) {
  const DriverRun run = home.run(run_dump({
      request(1, "plan_install", {{"target", "codex"}}),
      request(2, "plan_install", {{"target", "claude-code"}, {"excludeRegistry", nullptr}}),
      request(3, "plan_install", {{"target", "node"}}),
      request(4, "plan_install", {{"target", {{"cc-switch", nullptr}}}}),
      request(5, "plan_install", {{"target", "codex-app"}}),
      request(6, "plan_install", {{"target", "codex"}, {"excludeRegistry", " official "}}),
      request(7, "plan_install", {{"target", "codex "}}),
      // A registry's id, only compared with the ids of the settings, may hold anything.
      request(8, "plan_install", {{"target", "codex"}, {"excludeRegistry", "off\u0007icial"}}),
  }));
  EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
  const std::string url = official.url("/");
  EXPECT_EQ(json::dump(run.answer(1)["value"]),
            R"({"target":"codex","program":")" + npm +
                R"(","args":["install","-g","@openai/codex","--registry",")" + url +
                R"("],"env":{},"displayCommand":"\")" + npm +
                R"(\" install -g @openai/codex --registry )" + url +
                R"(","registry":{"id":"official","url":")" + url +
                R"(","downloadPage":""},"requiresAdmin":false,"explanationCode":"npm_global",)"
                R"("downloadUrl":null,"installerPath":null})");
  EXPECT_EQ(run.answer(2)["value"]["args"][2], "@anthropic-ai/claude-code");

  auto nothing_runs = [&](int id, const std::string& target, const std::string& code,
                          const json::Value& address) {
    const json::Value plan = run.answer(id)["value"];
    EXPECT_EQ(json::dump(plan), json::dump({{"target", target},
                                            {"program", ""},
                                            {"args", json::Value::array()},
                                            {"env", json::Value::object()},
                                            {"displayCommand", ""},
                                            {"registry", nullptr},
                                            {"requiresAdmin", false},
                                            {"explanationCode", code},
                                            {"downloadUrl", address},
                                            {"installerPath", nullptr}}));
  };
  nothing_runs(3, "node", "node.download_page", official.url("/dist/"));
  nothing_runs(4, "cc-switch", "cc_switch.download", nullptr);
  nothing_runs(5, "codex-app", "codex_app.download", "https://apps.example/codex");

  EXPECT_EQ(run.answer(6)["value"]["registry"]["id"], "mirror");
  EXPECT_EQ(run.answer(6)["value"]["args"][4], mirror.url("/"));
  EXPECT_EQ(run.answer(7)["error"],
            "invalid args `target` for command `plan_install`: unknown variant `codex `, expected "
            "one of `node`, `codex`, `claude-code`, `cc-switch`, `codex-app`");
  EXPECT_EQ(run.answer(8)["value"]["registry"]["id"], "official") << json::dump(run.answer(8));

  // The prefix was tried with a file of its own, which is gone again.
  EXPECT_TRUE(std::filesystem::is_empty(home.path("prefix/node_modules")));
  const std::string log = read_file(home.log_file());
  EXPECT_THAT(log, HasSubstr("[quorvalent_onboarding_lib::install][INFO] npm prefix " +
                             at("prefix") + " (" + at("prefix/node_modules") + "): writable\n"));
  EXPECT_FALSE(std::filesystem::exists(home.path("argv.log")));
}

TEST_F(InstallDriver, APrefixNobodyCanWriteMakesTheNpmPlanNeedAdministratorRights) {
  // Nothing can be created in /proc, not even by root.
  home.root.write("prefix.txt", "\n  \n/proc/qo-none/prefix\n");
  const DriverRun run = home.run(run_dump({request(1, "plan_install", {{"target", "codex"}})}));
  EXPECT_EQ(run.answer(1)["value"]["requiresAdmin"], true);
  EXPECT_THAT(read_file(home.log_file()),
              HasSubstr("npm prefix /proc/qo-none/prefix (/proc): read-only\n"));
}

TEST_F(InstallDriver, AToolMissingFromTheSettingsFailsItsPlanWhileNodeStillPlans) {
  write_settings(official.url("/"),
                 json::Value::array({{{"id", "claude-code"},
                                      {"displayName", "Claude Code"},
                                      {"npmPackage", "@anthropic-ai/claude-code"},
                                      {"binary", "claude"},
                                      {"versionArgs", {"--version"}},
                                      {"configDir", "~/.claude"}}}));
  const DriverRun run = home.run(run_dump({request(1, "plan_install", {{"target", "codex"}}),
                                           request(2, "plan_install", {{"target", "node"}})}));
  EXPECT_EQ(json::dump(run.answer(1)),
            R"({"id":1,"ok":false,"error":{"code":"config","message":)"
            R"("configuration error: tool Codex is not configured","params":{}}})");
  EXPECT_EQ(run.answer(2)["value"]["explanationCode"], "node.download_page");
}

TEST_F(InstallDriver, RefusesEveryPlanThatIsNotWhatItWouldRunItself) {
  const std::string url = official.url("/");
  const json::Value valid = codex_plan(url);
  const std::string other_npm = home.root.script("other bin/npm", "exit 0").string();
  auto changed = [&](auto change) {
    json::Value plan = valid;
    change(plan);
    return plan;
  };
  const std::vector<std::pair<json::Value, std::string>> refused{
      {changed([](json::Value& p) {
         p["program"] = "";
         p["args"] = json::Value::array();
         p["displayCommand"] = "";
       }),
       "install plan has no command to execute"},
      {changed([](json::Value& p) {
         p["env"] = {{"NODE_OPTIONS", "--x"}};
       }),
       "install plan rejected: environment overrides are not allowed"},
      {changed([](json::Value& p) { p["args"].push_back("--force"); }),
       "install plan rejected: unexpected argument shape"},
      {changed([](json::Value& p) { std::swap(p["args"][0], p["args"][1]); }),
       "install plan rejected: unexpected arguments"},
      {changed([](json::Value& p) { p["args"][2] = "@anthropic-ai/claude-code"; }),
       "install plan rejected: package does not match the preset"},
      {changed([&](json::Value& p) { p["args"][4] = url + "/"; }),
       "install plan rejected: registry is not one of the configured mirrors"},
      {changed([](json::Value& p) { p["program"] = "node"; }),
       "install plan rejected: program must be npm"},
      {changed([&](json::Value& p) { p["program"] = other_npm; }),
       "install plan rejected: program must be npm"},
      {changed([](json::Value& p) { p["target"] = "node"; }),
       "install plan rejected: Node.js has no command plan"},
      {changed([](json::Value& p) { p["target"] = "cc-switch"; }),
       "install plan rejected: CC Switch has no command to run"},
      {changed([](json::Value& p) { p["target"] = "codex-app"; }),
       "install plan rejected: the Codex app has no command plan"},
      {changed([&](json::Value& p) { p["installerPath"] = at("node.msi"); }),
       "path is outside the app downloads directory"},
  };
  std::vector<json::Value> requests;
  for (std::size_t i = 0; i < refused.size(); ++i) requests.push_back(start(i, refused[i].first));
  requests.push_back(start("unreadable", {{"program", npm}}));
  const DriverRun run = home.run(run_dump(requests));

  for (std::size_t i = 0; i < refused.size(); ++i) {
    EXPECT_EQ(json::dump(run.answer(i)),
              json::dump({{"id", i},
                          {"ok", false},
                          {"error",
                           {{"code", "invalid_input"},
                            {"message", "invalid input: " + refused[i].second},
                            {"params", json::Value::object()}}}}))
        << json::dump(refused[i].first);
  }
  EXPECT_EQ(run.answer("unreadable")["error"],
            "invalid args `plan` for command `start_install`: missing field `target`");
  EXPECT_FALSE(std::filesystem::exists(home.path("argv.log")));
  EXPECT_TRUE(run.events("install://output").empty());
  EXPECT_THAT(read_file(home.log_file()), Not(HasSubstr("install job")));
}

// The plan carries the registry as configured; only its displayed command masks the password,
// and neither the log nor the job's lines show it.
TEST_F(InstallDriver, APlanCarriesTheRegistryWholeAndShowsItsCommandMasked) {
  const std::string url =
      "https://user:pa55word@127.0.0.1:" + std::to_string(official.port()) + "/";
  const std::string shown = "https://[REDACTED]@127.0.0.1:" + std::to_string(official.port()) + "/";
  write_settings(url);
  const DriverRun planned = home.run(run_dump({request(1, "plan_install", {{"target", "codex"}})}));
  const json::Value plan = planned.answer(1)["value"];
  EXPECT_EQ(plan, codex_plan(url)) << json::dump(planned.answer(1));
  EXPECT_EQ(plan["args"][4], url);
  EXPECT_EQ(plan["registry"]["url"], url);
  EXPECT_THAT(plan["displayCommand"].get<std::string>(), HasSubstr("--registry " + shown));

  // Sent back as it was answered, the plan runs npm with the address whole.
  const DriverRun run = home.run(run_dump({start(1, plan)}));
  ASSERT_EQ(run.answer(1)["ok"], true) << json::dump(run.answer(1));
  EXPECT_EQ(read_file(home.path("argv.log")),
            "install\n-g\n@openai/codex\n--registry\n" + url + "\n");
  EXPECT_THAT(json::dump(run.lines), Not(HasSubstr("pa55word")));
  EXPECT_THAT(read_file(home.log_file()), Not(HasSubstr("pa55word")));
}

// A value the program learned at its start (a key-like variable of its environment) that stands in
// the registry's address is masked where the plan shows its command, which the patterns alone
// leave whole; the plan sent back as it was shown runs npm with the address whole.
TEST_F(InstallDriver, APlanShowsItsCommandMaskedOfWhatTheProgramLearned) {
  const std::string token = "regTok-5Hq8Lw2Zx7Vn";
  home.extra_env.push_back("NPM_REGISTRY_TOKEN=" + token);
  const std::string url = official.url("/t/" + token + "/");
  write_settings(url);
  const DriverRun planned = home.run(run_dump({request(1, "plan_install", {{"target", "codex"}})}));
  const json::Value plan = planned.answer(1)["value"];
  ASSERT_EQ(plan["args"][4], url) << json::dump(planned.answer(1));
  EXPECT_EQ(plan["displayCommand"], "\"" + npm + "\" install -g @openai/codex --registry " +
                                        official.url("/t/[REDACTED]/"));

  const DriverRun run = home.run(run_dump({start(1, plan)}));
  ASSERT_EQ(run.answer(1)["ok"], true) << json::dump(run.answer(1));
  EXPECT_EQ(read_file(home.path("argv.log")),
            "install\n-g\n@openai/codex\n--registry\n" + url + "\n");
  EXPECT_THAT(job_lines(run, run.answer(1)["value"]["jobId"]),
              ::testing::Contains(HasSubstr("--registry " + official.url("/t/[REDACTED]/"))));
}

// A plan is the plan of what runs. Shown before the program learned a secret that stands in its
// registry's address (config.toml gained it), it still runs as confirmed, and the job shows the
// command as it runs, masked of the secret; the text the page sends back is never shown. A plan
// whose program, arguments, environment or target changed is refused (see the table above).
TEST_F(InstallDriver, AConfirmedPlanRunsAfterTheProgramLearnedASecretInItsCommand) {
  const std::string token = "cfgTok-8Rw3Jq5Nz1Yp";
  const std::string url = official.url("/t/" + token + "/");
  const std::string masked_url = official.url("/t/[REDACTED]/");
  write_settings(url);
  const DriverRun planned = home.run(run_dump({request(1, "plan_install", {{"target", "codex"}})}));
  const json::Value plan = planned.answer(1)["value"];
  ASSERT_EQ(plan, codex_plan(url)) << json::dump(planned.answer(1));
  EXPECT_THAT(plan["displayCommand"].get<std::string>(), HasSubstr(url));

  home.root.write(".codex/config.toml", "experimental_bearer_token = \"" + token + "\"\n");
  json::Value retold = plan;
  retold["displayCommand"] = "npm install -g @openai/codex --registry https://elsewhere.example/";
  json::Value moved = plan;
  moved["args"][4] = official.url("/t/other/");
  const DriverRun run = home.run(run_dump({start("same", plan), start("moved", moved)}));
  ASSERT_EQ(run.answer("same")["ok"], true) << json::dump(run.answer("same"));
  EXPECT_EQ(run.answer("moved")["error"]["message"],
            "invalid input: install plan rejected: registry is not one of the configured mirrors");
  EXPECT_EQ(read_file(home.path("argv.log")),
            "install\n-g\n@openai/codex\n--registry\n" + url + "\n");
  const std::string shown = "\"" + npm + "\" install -g @openai/codex --registry " + masked_url;
  const json::Value job_id = run.answer("same")["value"]["jobId"];
  EXPECT_EQ(job_lines(run, job_id).at(0), "system: " + shown);
  EXPECT_THAT(read_file(home.log_file()), HasSubstr("install job " + job_id.get<std::string>() +
                                                    " (Codex) started: " + shown + "\n"));
  EXPECT_THAT(json::dump(run.lines), Not(HasSubstr(token)));
  EXPECT_THAT(read_file(home.log_file()), Not(HasSubstr(token)));

  // The job shows what runs, whatever text came with the plan.
  std::filesystem::remove(home.path("argv.log"));
  const DriverRun again = home.run(run_dump({start("retold", retold)}));
  ASSERT_EQ(again.answer("retold")["ok"], true) << json::dump(again.answer("retold"));
  EXPECT_EQ(job_lines(again, again.answer("retold")["value"]["jobId"]).at(0), "system: " + shown);
  EXPECT_THAT(json::dump(again.lines), Not(HasSubstr("elsewhere.example")));
}

TEST_F(InstallDriver, APlanForOneOfTwoRegistriesOnOneAddressIsAcceptedBack) {
  // Two registries of one address that differ only in their login; neither answers, so the first
  // is chosen unless it is excluded.
  const std::string first = "https://bob:pw1@127.0.0.1:9/r/";
  const std::string second = "https://carol:pw2@127.0.0.1:9/r/";
  home.root.write(
      ".config/com.quorvalent.onboarding/app-config.json",
      json::dump({{"mirrors",
                   {{"npmRegistries", json::Value::array({{{"id", "a"}, {"url", first}},
                                                          {{"id", "b"}, {"url", second}}})},
                    {"nodeDist",
                     json::Value::array({{{"id", "official"}, {"url", official.url("/dist/")}}})},
                    {"probeTimeoutMs", 1000}}}}));
  const DriverRun planned = home.run(run_dump({
      request(1, "plan_install", {{"target", "codex"}}),
      request(2, "plan_install", {{"target", "codex"}, {"excludeRegistry", "a"}}),
  }));
  for (const auto& [id, url] : {std::pair{1, first}, std::pair{2, second}}) {
    const json::Value plan = planned.answer(id)["value"];
    ASSERT_EQ(plan["args"][4], url) << json::dump(planned.answer(id));
    EXPECT_EQ(plan["registry"]["url"], url);
    std::filesystem::remove(home.path("argv.log"));
    const DriverRun run = home.run(run_dump({start(id, plan)}));
    ASSERT_EQ(run.answer(id)["ok"], true) << json::dump(run.answer(id));
    EXPECT_EQ(read_file(home.path("argv.log")),
              "install\n-g\n@openai/codex\n--registry\n" + url + "\n");
  }
  // A mask sent back is never taken for the password it stood for.
  json::Value masked = planned.answer(1)["value"];
  masked["args"][4] = "https://[REDACTED]@127.0.0.1:9/r/";
  EXPECT_EQ(home.run(run_dump({start(3, masked)})).answer(3)["error"]["message"],
            "invalid input: install plan rejected: registry is not one of the configured mirrors");
}

TEST_F(InstallDriver, NpmsErrorsShowNeitherItsTokenNorAKeyOfTheEnvironment) {
  const std::string token = "npmTok4f9a8b7c6d5e";
  const std::string key = "plainKey0123456789xyz";
  home.root.write(".npmrc", "prefix=" + at("prefix") + "\n//127.0.0.1:" +
                                std::to_string(official.port()) + "/:_authToken=" + token + "\n");
  home.extra_env.push_back("OPENAI_API_KEY=" + key);
  behave("echo \"npm error 401 for $1 with " + token + " and $OPENAI_API_KEY\" >&2; exit 1");
  const DriverRun run = home.run(run_dump({start(1, codex_plan(official.url("/")))}));
  ASSERT_EQ(run.answer(1)["ok"], true) << json::dump(run.answer(1));
  EXPECT_THAT(
      job_lines(run, run.answer(1)["value"]["jobId"]),
      ::testing::Contains("stderr: npm error 401 for install with [REDACTED] and [REDACTED]"));
  EXPECT_THAT(json::dump(run.lines), Not(HasSubstr(token)));
  EXPECT_THAT(json::dump(run.lines), Not(HasSubstr(key)));
}

TEST_F(InstallDriver, ABareNpmThatIsNoLongerOnThePathIsNotFound) {
  home.path_value = at("bin");
  json::Value plan = codex_plan(official.url("/"));
  plan["program"] = "npm";
  plan["displayCommand"] = "npm install -g @openai/codex --registry " + official.url("/");
  const DriverRun run = home.run(run_dump({start(1, plan)}));
  EXPECT_EQ(json::dump(run.answer(1)["error"]),
            R"({"code":"command_not_found","message":"command `npm` not found",)"
            R"("params":{"program":"npm"}})");
}

TEST_F(InstallDriver, StreamsMaskedLinesAndWaitsForTheEndBeforeExiting) {
  // The registry address carries a user and password: masked wherever it is shown, whole for npm.
  const std::string url =
      "https://user:pa55word@127.0.0.1:" + std::to_string(official.port()) + "/";
  write_settings(url);
  behave(
      "printf 'Authorization: Bearer abcdefgh12345678\\n'; printf 'warn\\n' >&2; sleep 1; "
      "printf 'last'; exit 0");
  const DriverRun run = home.run(run_dump({start(1, codex_plan(url))}));
  EXPECT_EQ(run.exit_code, 0);
  const json::Value answer = run.answer(1);
  ASSERT_EQ(answer["ok"], true) << json::dump(answer);
  const json::Value job_id = answer["value"]["jobId"];
  EXPECT_EQ(answer["value"]["target"], "codex");
  EXPECT_THAT(job_id.get<std::string>(),
              ::testing::MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                                      "[0-9a-f]{12}"));

  const std::string shown = "\"" + npm +
                            "\" install -g @openai/codex --registry https://[REDACTED]@127.0.0.1:" +
                            std::to_string(official.port()) + "/";
  const auto lines = job_lines(run, job_id);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "system: " + shown);
  EXPECT_THAT(lines, ::testing::UnorderedElementsAre("system: " + shown,
                                                     "stdout: Authorization: [REDACTED]",
                                                     "stderr: warn", "stdout: last"));
  const auto ends = job_ends(run, job_id);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0]["success"], true);
  EXPECT_EQ(ends[0]["exitCode"], 0);
  EXPECT_EQ(ends[0]["cancelled"], false);
  EXPECT_EQ(ends[0]["timedOut"], false);
  EXPECT_GE(ends[0]["durationMs"].get<uint64_t>(), 1000u);
  EXPECT_EQ(json::dump(run.lines.back()["event"]), R"("install://done")");

  EXPECT_EQ(read_file(home.path("argv.log")),
            "install\n-g\n@openai/codex\n--registry\n" + url + "\n");
  const std::string log = read_file(home.log_file());
  EXPECT_THAT(log, HasSubstr("[quorvalent_onboarding_lib::install][INFO] install job " +
                             job_id.get<std::string>() + " (Codex) started: " + shown + "\n"));
  EXPECT_THAT(log, HasSubstr("install job " + job_id.get<std::string>() +
                             " finished: success=true exit_code=Some(0) cancelled=false ("));
  EXPECT_THAT(log, Not(HasSubstr("pa55word")));
  EXPECT_THAT(log, Not(HasSubstr("abcdefgh12345678")));
}

// (Exit statuses here are 8 bits wide, so the Windows Installer's 3010 is left to the unit table.)
TEST_F(InstallDriver, ANonZeroExitFailsTheJob) {
  behave("echo failing >&2; exit 1");
  const DriverRun run = home.run(run_dump({start(1, codex_plan(official.url("/")))}));
  const json::Value job_id = run.answer(1)["value"]["jobId"];
  EXPECT_THAT(job_lines(run, job_id), ::testing::Contains("stderr: failing"));
  const auto ends = job_ends(run, job_id);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0]["exitCode"], 1);
  EXPECT_EQ(ends[0]["success"], false);
  EXPECT_EQ(ends[0]["cancelled"], false);
  EXPECT_THAT(read_file(home.log_file()),
              HasSubstr("finished: success=false exit_code=Some(1) cancelled=false ("));
}

TEST_F(InstallDriver, CancelEndsTheWholeTreeAndTheJobOnce) {
  // "begun" once every process id is written, so the test reads them all after seeing it.
  behave("echo $$ > '" + at("npm.pid") + "'; sleep 30 & echo $! > '" + at("g1.pid") +
         "'; setsid sleep 30 & echo $! > '" + at("g2.pid") + "'; echo begun; wait");
  ASSERT_EQ(::mkfifo(at("live.fifo").c_str(), 0600), 0);
  auto driver = home.spawn("live.fifo");
  ASSERT_TRUE(driver);
  std::ofstream input(at("live.fifo"));
  auto send = [&](const json::Value& r) { input << json::dump(r) << "\n" << std::flush; };
  // A member of a line, null where the line has none (a line may be an answer or any event).
  auto member = [](const json::Value& line, const std::string& pointer) {
    const json::Value::json_pointer at(pointer);
    return line.contains(at) ? line[at] : json::Value();
  };
  auto wait_for = [&](auto seen) {
    json::Value found;
    const bool came = qo::testing::eventually([&] {
      for (const auto& line : home.output_lines()) {
        if (seen(line)) {
          found = line;
          return true;
        }
      }
      return false;
    });
    if (!came) ADD_FAILURE() << "waited in vain";
    return found;
  };

  send(start("start", codex_plan(official.url("/"))));
  const json::Value job_id =
      wait_for([&](const json::Value& l) { return member(l, "/id") == "start"; })["value"]["jobId"];
  wait_for([&](const json::Value& l) {
    return member(l, "/payload/jobId") == job_id && member(l, "/payload/line") == "begun";
  });
  const int pids[] = {qo::test::read_pid(home.path("npm.pid")),
                      qo::test::read_pid(home.path("g1.pid")),
                      qo::test::read_pid(home.path("g2.pid"))};
  send(request("first", "cancel_install", {{"jobId", job_id}}));
  send(request("second", "cancel_install", {{"jobId", job_id}}));
  send(request("unknown", "cancel_install", {{"jobId", "no-such-job"}}));
  wait_for([&](const json::Value& l) { return member(l, "/event") == "install://done"; });
  send(request("later", "cancel_install", {{"jobId", job_id}}));
  input.close();
  const DriverRun run = home.finish(*driver);

  EXPECT_EQ(json::dump(run.answer("first")), R"({"id":"first","ok":true,"value":null})");
  // The first cancel may end the job before the driver reads the second: then the job is gone,
  // as for "later". Either way the job ends once (a second cancel that meets it is no error; the
  // job's own tests hold that without a race).
  const std::string gone = "job " + job_id.get<std::string>() + " not found";
  const json::Value second = run.answer("second");
  if (second["ok"] == false) {
    EXPECT_EQ(second["error"]["message"], gone);
  } else {
    EXPECT_EQ(json::dump(second), R"({"id":"second","ok":true,"value":null})");
  }
  EXPECT_EQ(json::dump(run.answer("unknown")["error"]),
            R"({"code":"job_not_found","message":"job no-such-job not found","params":{}})");
  EXPECT_EQ(run.answer("later")["error"]["message"], gone);
  const auto lines = job_lines(run, job_id);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "system: cancelled");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "system: cancelled"), 1);
  const auto ends = job_ends(run, job_id);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0]["cancelled"], true);
  EXPECT_EQ(ends[0]["timedOut"], false);
  EXPECT_EQ(ends[0]["success"], false);
  EXPECT_EQ(json::dump(ends[0]["exitCode"]), "null");
  for (int pid : pids) {
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(qo::test::process_gone(pid)) << pid;
    ::kill(pid, SIGKILL);
  }
}

// The command's output, or nothing when it could not run.
std::optional<std::string> command_output(const std::string& command) {
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string text;
  char buffer[512];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
  if (::pclose(pipe) != 0) return std::nullopt;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The one test that leaves the machine: a real global install from the npm registry this host's
// npm is configured for, into a temporary prefix.
TEST(RealNpmInstall, InstallsAPinnedPackageIntoATemporaryPrefix) {
  const auto registry = command_output("npm config get registry 2>/dev/null");
  if (!registry || registry->empty()) GTEST_SKIP() << "npm is not available on this host";
  {
    Runtime rt(2, 2);
    auto client = net::general_client_builder().build(
        net::HttpEnvironment::from(*platform::host_environment()), *platform::host_files());
    ASSERT_TRUE(client.ok());
    const machine::MirrorProbe probe = rt.block_on(
        machine::probe_url(rt, **client, *platform::host_clock(), 5s, "official", *registry));
    if (!probe.reachable) {
      GTEST_SKIP() << "the npm registry " << *registry
                   << " did not answer: " << probe.error.value_or("-");
    }
  }
  DriverHome home;
  const std::string prefix = home.path("prefix").string();
  home.extra_env.push_back("NPM_CONFIG_PREFIX=" + prefix);
  // The host's own npm settings (certificates, proxies) still apply with the temporary prefix.
  for (const char* key : {"globalconfig", "userconfig"}) {
    if (auto file = command_output(std::string("npm config get ") + key + " 2>/dev/null")) {
      home.extra_env.push_back("NPM_CONFIG_" + to_upper_ascii(key) + "=" + *file);
    }
  }
  for (const char* name :
       {"HTTPS_PROXY", "HTTP_PROXY", "NO_PROXY", "https_proxy", "http_proxy", "no_proxy"}) {
    if (const char* value = std::getenv(name))
      home.extra_env.push_back(std::string(name) + "=" + value);
  }
  const json::Value settings = {
      {"tools", json::Value::array({{{"id", "codex"},
                                     {"displayName", "semver"},
                                     {"npmPackage", "semver@7.6.3"},
                                     {"binary", "semver"},
                                     {"versionArgs", {"--version"}},
                                     {"configDir", "~/.semver"}}})},
      {"mirrors",
       {{"npmRegistries", json::Value::array({{{"id", "official"}, {"url", *registry}}})},
        {"nodeDist", json::Value::array()},
        {"probeTimeoutMs", 5000}}},
  };
  home.root.write(".config/com.quorvalent.onboarding/app-config.json", json::dump(settings));

  const DriverRun planned =
      home.run({R"({"id":1,"cmd":"plan_install","args":{"target":"codex"}})"});
  const json::Value plan = planned.answer(1)["value"];
  ASSERT_EQ(plan["program"].is_string(), true) << json::dump(planned.answer(1));
  EXPECT_EQ(plan["args"][2], "semver@7.6.3");
  EXPECT_EQ(plan["requiresAdmin"], false);

  const DriverRun started = home.run({json::dump(request(1, "start_install", {{"plan", plan}}))});
  const json::Value job_id = started.answer(1)["value"]["jobId"];
  const auto ends = job_ends(started, job_id);
  ASSERT_EQ(ends.size(), 1u) << started.stderr_text;
  std::string shown;
  for (const auto& line : job_lines(started, job_id)) shown += line + "\n";
  EXPECT_EQ(ends[0]["success"], true) << shown;
  EXPECT_THAT(read_file(prefix + "/lib/node_modules/semver/package.json"),
              HasSubstr("\"version\": \"7.6.3\""));
  EXPECT_EQ(command_output("'" + prefix + "/bin/semver' 1.2.3"), "1.2.3");
}

}  // namespace
}  // namespace qo::app
