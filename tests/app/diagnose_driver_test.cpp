// The diagnosis rules and the snapshot readers through the headless driver, against a temporary
// home whose settings name a known gateway.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/driver_home.h"
#include "core/json_record.h"
#include "machine/env_snapshot.h"

namespace qo::app {
namespace {

using testing::DriverHome;
using testing::DriverRun;

const json::Value kGateway = {
    {"baseUrl", "https://gw.test:8443/v1"},
    {"protocol", "chat_completions"},
    {"presetProviderName", "Q"},
    {"claudeCode", {{"baseUrl", "https://claude.gw.test"}}},
};

void write_gateway(DriverHome& home) {
  home.root.write(".config/com.quorvalent.onboarding/app-config.json",
                  json::dump({{"gateway", kGateway}}));
}

std::string diagnose(const json::Value& request) {
  return json::dump({{"cmd", "diagnose"}, {"args", {{"request", request}}}});
}

json::Value http(int status, const std::string& tool = "codex") {
  return {{"kind", "http_status"}, {"status", status}, {"tool", tool}};
}
json::Value failed(const std::string& output) {
  return {{"kind", "command_failed"}, {"tool", "codex"}, {"outputTail", output}};
}
json::Value not_found(const std::string& tool = "codex") {
  return {{"kind", "command_not_found"}, {"tool", tool}};
}

json::Value check(const std::string& id, const std::string& status, const std::string& code,
                  json::Value params = json::Value::object()) {
  return {{"id", id},
          {"status", status},
          {"code", code},
          {"params", params},
          {"details", json::Value::array()},
          {"fixes", json::Value::array()},
          {"durationMs", 1}};
}

json::Value tool(const std::string& id, bool installed, bool on_path, json::Value path,
                 json::Value npm_bin) {
  return {{"id", id},     {"installed", installed}, {"version", nullptr},
          {"path", path}, {"onPath", on_path},      {"npmGlobalBin", npm_bin}};
}

json::Value snapshot(json::Value checks, json::Value tools = json::Value::array(),
                     const std::string& platform = "windows") {
  return {{"os",
           {{"platform", platform},
            {"version", "10.0"},
            {"build", 19045},
            {"arch", "x86_64"},
            {"shell", "pwsh"},
            {"homeDir", "/home/u"},
            {"isAdmin", false}}},
          {"tools", tools},
          {"envVars", json::Value::array()},
          {"checks", checks},
          {"overall", "warn"},
          {"generatedAt", "2026-01-01T00:00:00+00:00"}};
}

// The rule letters, severities and one parameter of each answer, in order.
std::string summary(const json::Value& answer) {
  if (answer["ok"] != true) return "error: " + json::dump(answer["error"]);
  std::string out;
  for (const auto& d : answer["value"]) {
    if (!out.empty()) out += " ";
    out += d["ruleId"].get<std::string>() + "/" + d["severity"].get<std::string>();
    for (const char* key : {"status", "target", "names"}) {
      if (d["params"].contains(key)) out += "/" + d["params"][key].get<std::string>();
    }
  }
  return out;
}

TEST(DiagnoseCommand, RulesTable) {
  DriverHome home;
  write_gateway(home);
  struct Case {
    json::Value request;
    std::string expected;
  };
  const std::vector<Case> cases{
      {{{"symptoms", {http(401), http(403)}}}, "A/blocking/401"},
      {{{"symptoms", {http(402), http(405), http(407), http(408), http(410)}}}, ""},
      {{{"symptoms", {http(429), http(503)}}}, "GW/warning/429"},
      {{{"symptoms", {http(400)}}}, "F/blocking/400"},
      {{{"symptoms", {failed("HTTP 401\nnpx: not found on PATH")}}}, "E/blocking"},
      {{{"symptoms", {failed("request to x FAILED: ECONNREFUSED")}}}, "NET/blocking/gw.test"},
      // U+212A, the Kelvin sign, lower-cases to "k".
      {{{"symptoms", {failed("NETWOR\xE2\x84\xAA ERROR")}}}, "NET/blocking/gw.test"},
      {{{"symptoms", {failed("Error: 401 Unauthorized")}}}, "A/blocking"},
      {{{"symptoms", {failed("status 404")}}}, "B/blocking/404"},
      {{{"symptoms", {failed("")}}}, ""},
      {{{"symptoms", {{{"kind", "timeout"}, {"target", "gw.test"}}, not_found()}}},
       "NET/blocking/gw.test E/blocking"},
      {{{"symptoms", {{{"kind", "no_effect_after_config"}, {"tool", "codex"}}, not_found()}}},
       "E/blocking C/warning"},
      {{{"symptoms", {{{"kind", "env_var_conflict"}, {"name", "   "}}}}}, ""},
      {{{"symptoms", {{{"kind", "app_blocked_by_os"}, {"app", "x"}}, http(401)}}},
       "A/blocking/401 G/warning"},
      {{{"symptoms", json::Value::array()}, {"snapshot", nullptr}}, ""},
      // A later symptom of the same letter loses; a snapshot rule of a letter already given too.
      {{{"symptoms", {{{"kind", "network_error"}, {"target", "first"}}}},
        {"snapshot", snapshot(json::Value::array({check(
                         "network_npm", "fail", "network.unreachable", {{"target", "npm"}})}))}},
       "NET/blocking/first"},
      // The snapshot's network checks: npm before github; warning until one fails.
      {{{"symptoms", json::Value::array()},
        {"snapshot",
         snapshot({
             check("network_github", "warn", "network.unreachable", {{"target", "GitHub"}}),
             check("network_npm", "warn", "network.unreachable", {{"target", "registry.test"}}),
             check("network_gateway", "pass", "network.ok", {{"target", "gw"}}),
         })}},
       "NET/warning/registry.test, GitHub"},
      {{{"symptoms", json::Value::array()},
        {"snapshot",
         snapshot({
             check("network_github", "warn", "network.unreachable", {{"target", "GitHub"}}),
             check("network_npm", "warn", "network.unreachable", {{"target", "registry.test"}}),
             check("network_gateway", "fail", "network.unreachable", {{"target", "gw.test"}}),
         })}},
       "NET/blocking/gw.test, registry.test, GitHub"},
      {{{"symptoms", json::Value::array()},
        {"snapshot", snapshot({
                         check("network_npm", "warn", "network.mirror_only", {{"target", "n"}}),
                         check("network_github", "warn", "network.unreachable", {{"target", " "}}),
                     })}},
       "NET/warning/-"},
      {{{"symptoms", json::Value::array()},
        {"snapshot",
         snapshot(json::Value::array({check("env_vars", "warn", "env.conflict",
                                            {{"names", " B_API_KEY , ,A_BASE_URL "}})}))}},
       "D/warning/A_BASE_URL, B_API_KEY"},
      {{{"symptoms", json::Value::array()},
        {"snapshot", snapshot(json::Value::array(
                         {check("env_vars", "pass", "env.ok", {{"names", "B_API_KEY"}})}))}},
       ""},
  };
  std::vector<std::string> requests;
  for (const auto& c : cases) requests.push_back(diagnose(c.request));
  const DriverRun run = home.run(requests);
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(summary(run.answer(i + 1)), cases[i].expected) << json::dump(cases[i].request);
  }
}

TEST(DiagnoseCommand, WholeAnswersOfTheSharedRules) {
  DriverHome home;
  write_gateway(home);
  const json::Value both_off_path =
      snapshot(json::Value::array(),
               {tool("codex", true, false, "/opt/token=abcdef123456/bin/codex", nullptr),
                tool("claude-code", true, false, nullptr, "/npm/bin")});
  json::Value conflict = snapshot(json::Value::array(), json::Value::array(), "linux");
  conflict["checks"] = json::Value::array({check("env_vars", "fail", "env.conflict")});
  conflict["envVars"] = {
      {{"name", "OPENAI_API_KEY"},
       {"presentInSession", false},
       {"valueMasked", nullptr},
       {"sources", {{{"kind", "user_registry"}, {"location", "HKCU"}}}}},
      {{"name", "HTTP_PROXY"},
       {"presentInSession", true},
       {"valueMasked", nullptr},
       {"sources", json::Value::array()}},
      {{"name", "ANTHROPIC_BASE_URL"},
       {"presentInSession", false},
       {"valueMasked", nullptr},
       {"sources", json::Value::array()}},
  };
  const DriverRun run = home.run({
      diagnose({{"symptoms", {http(404, "claude-code")}}}),
      diagnose({{"symptoms", json::Value::array()}, {"snapshot", both_off_path}}),
      diagnose({{"symptoms", {{{"kind", "env_var_conflict"}, {"name", " Z_API_BASE "}}}},
                {"snapshot", conflict}}),
      diagnose({{"symptoms",
                 {{{"kind", "env_var_conflict"}, {"name", "X_AUTH_TOKEN"}},
                  {{"kind", "protocol_mismatch"}, {"tool", "codex"}}}}}),
  });
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  EXPECT_EQ(json::dump(run.answer(1)["value"]),
            R"([{"ruleId":"B","severity":"blocking","code":"url.rule_recheck","params":)"
            R"({"expected_base_url":"https://claude.gw.test","status":"404","tool":"claude-code"},)"
            R"("actions":[{"kind":"go_to_step","step":"configure"}],)"
            R"("checklist":["trailing_slash","v1_suffix","hash_literal"]}])");
  // Both tools off PATH: one "E", for the first; the folder masked where shown, whole in the fix.
  EXPECT_EQ(json::dump(run.answer(2)["value"]),
            R"([{"ruleId":"E","severity":"blocking","code":"path.not_refreshed","params":)"
            R"({"binary":"codex","dir":"/opt/token=[REDACTED]","tool":"codex"},)"
            R"("actions":[{"kind":"repair_path","dir":"/opt/token=abcdef123456/bin"},)"
            R"({"kind":"go_to_step","step":"install"},{"kind":"rerun"}],)"
            R"("checklist":["restart_terminal","check_npm_prefix_on_path","reinstall"]}])");
  // Names seen in the findings (not the proxy, not the unseen one) with the symptom's, trimmed;
  // a snapshot of another platform gets the other system's instructions.
  EXPECT_EQ(json::dump(run.answer(3)["value"]),
            R"([{"ruleId":"D","severity":"warning","code":"env.conflict","params":)"
            R"({"names":"OPENAI_API_KEY, Z_API_BASE"},"actions":[{"kind":"instructions",)"
            R"("code":"diagnose:env.conflict.instructions.macos","params":)"
            R"({"names":"OPENAI_API_KEY, Z_API_BASE"}}],)"
            R"("checklist":["inspect","remove_manually","restart_terminal"]}])");
  EXPECT_EQ(json::dump(run.answer(4)["value"]),
            R"([{"ruleId":"F","severity":"blocking","code":"protocol.mismatch","params":)"
            R"({"protocol":"chat_completions","tool":"codex"},)"
            R"("actions":[{"kind":"go_to_step","step":"configure"}],)"
            R"("checklist":["confirm_gateway_protocol","use_responses","use_cc_switch_proxy"]},)"
            R"({"ruleId":"D","severity":"warning","code":"env.conflict","params":)"
            R"({"names":"X_AUTH_TOKEN"},"actions":[{"kind":"instructions",)"
            R"("code":"diagnose:env.conflict.instructions.windows","params":)"
            R"({"names":"X_AUTH_TOKEN"}}],)"
            R"("checklist":["inspect","remove_manually","restart_terminal"]}])");
}

TEST(DiagnoseCommand, WithoutASnapshotTheFolderIsNpmsGlobalPrefix) {
  DriverHome home;
  home.extra_env.push_back("NPM_CONFIG_PREFIX=" + home.path("npm-global").string());
  const DriverRun run = home.run({diagnose({{"symptoms", {not_found("claude-code")}}})});
  const json::Value answer = run.answer(1);
  ASSERT_EQ(answer["ok"], true) << json::dump(answer);
  const json::Value& d = answer["value"][0];
  EXPECT_EQ(d["params"]["binary"], "claude");
  EXPECT_EQ(d["params"]["dir"], home.path("npm-global").string());
  EXPECT_EQ(d["actions"][0],
            json::Value({{"kind", "repair_path"}, {"dir", home.path("npm-global").string()}}));
}

// The reader's refusals, each with the shell's argument text.
TEST(DiagnoseCommand, UnreadableRequestsAreRefusedWithTheReadersText) {
  DriverHome home;
  const json::Value good = snapshot(json::Value::array());
  auto with = [&](const std::string& pointer, const json::Value& value) {
    json::Value s = good;
    s[json::Value::json_pointer(pointer)] = value;
    return json::Value{{"symptoms", json::Value::array()}, {"snapshot", s}};
  };
  json::Value renamed = good;
  renamed.erase("generatedAt");
  renamed["generated_at"] = "x";
  json::Value no_os = good;
  no_os.erase("os");
  no_os["tools"] = 3;
  json::Value five = json::Value::array();
  for (const char* key : {"os", "tools", "envVars", "checks", "overall"}) five.push_back(good[key]);
  json::Value seven = five;
  seven.push_back("t");
  seven.push_back(0);
  json::Value both_bad = with("/checks", 5);
  both_bad["snapshot"]["overall"] = "bad";
  json::Value source_short = good;
  source_short["envVars"] = {{{"name", "A"},
                              {"presentInSession", true},
                              {"valueMasked", nullptr},
                              {"sources", {{"process"}}}}};
  json::Value source_long = source_short;
  source_long["envVars"][0]["sources"][0] = {"process", "env", 1};
  const json::Value bad_check = [&] {
    json::Value c = check("os", "pass", "os.ok");
    c["durationMs"] = nullptr;
    return c;
  }();

  struct Case {
    json::Value request;
    std::string reason;
  };
  const std::vector<Case> cases{
      {with("/overall", "Pass"),
       "unknown variant `Pass`, expected one of `pass`, `warn`, `fail`, `skipped`"},
      {with("/overall", {{"warn", 1}}), "invalid type: integer `1`, expected unit"},
      {with("/overall", json::Value::object()),
       "invalid value: map, expected map with a single key"},
      {with("/os/build", -1), "invalid value: integer `-1`, expected u64"},
      {with("/os/build", 1.5), "invalid type: floating point `1.5`, expected u64"},
      {with("/os/platform", "Windows"),
       "unknown variant `Windows`, expected one of `windows`, `macos`, `linux`, `unknown`"},
      {with("/checks", json::Value::array({bad_check})), "invalid type: null, expected u64"},
      {with("/checks", json::Value::array({check("os", "pass", "os.ok", {{"a", 1}})})),
       "invalid type: integer `1`, expected a string"},
      {with("/tools", json::Value::array({tool("Codex", true, true, nullptr, nullptr)})),
       "unknown variant `Codex`, expected `codex` or `claude-code`"},
      {{{"symptoms", json::Value::array()}, {"snapshot", renamed}}, "missing field `generatedAt`"},
      {both_bad, "invalid type: integer `5`, expected a sequence"},
      {{{"symptoms", json::Value::array()}, {"snapshot", no_os}},
       "invalid type: integer `3`, expected a sequence"},
      {{{"symptoms", json::Value::array()}, {"snapshot", five}},
       "invalid length 5, expected struct EnvSnapshot with 6 elements"},
      {{{"symptoms", json::Value::array()}, {"snapshot", seven}},
       "invalid length 7, expected fewer elements in array"},
      {{{"symptoms", json::Value::array()}, {"snapshot", source_short}},
       "invalid length 1, expected struct EnvVarSource with 2 elements"},
      {{{"symptoms", json::Value::array()}, {"snapshot", source_long}},
       "invalid length 3, expected fewer elements in array"},
      {{{"snapshot", nullptr}}, "missing field `symptoms`"},
      {{json::Value::array()}, "invalid length 1, expected struct DiagnoseRequest with 2 elements"},
      {"x", "invalid type: string \"x\", expected struct DiagnoseRequest"},
  };
  std::vector<std::string> requests;
  for (const auto& c : cases) requests.push_back(diagnose(c.request));
  requests.push_back(R"({"cmd":"diagnose","args":{}})");
  const DriverRun run = home.run(requests);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(run.answer(i + 1)["error"],
              "invalid args `request` for command `diagnose`: " + cases[i].reason)
        << json::dump(cases[i].request);
  }
  EXPECT_EQ(run.answer(cases.size() + 1)["error"],
            "invalid args `request` for command `diagnose`: command diagnose missing required key "
            "request");
}

// What the page holds and sends back: the array forms, the single-key enumeration form, absent
// optional fields and unknown keys all read.
TEST(DiagnoseCommand, AcceptsEveryFormThePageMaySend) {
  DriverHome home;
  json::Value os = snapshot(json::Value::array())["os"];
  os.erase("build");
  os.erase("isAdmin");
  const json::Value as_array = {
      os,
      {{"claude-code", true, nullptr, nullptr, false, "/npm"}},
      json::Value::array(),
      {{{{"network_npm", nullptr}},
        "warn",
        "network.unreachable",
        {{"target", "npm"}},
        json::Value::array(),
        json::Value::array(),
        3}},
      {{"warn", nullptr}},
      "not a date",
  };
  const DriverRun run = home.run({
      diagnose({json::Value::array(), as_array}),
      diagnose({{"symptoms", json::Value::array()}, {"extra", 1}}),
  });
  EXPECT_EQ(summary(run.answer(1)), "E/blocking NET/warning/npm");
  EXPECT_EQ(summary(run.answer(2)), "");
}

}  // namespace
}  // namespace qo::app

namespace qo::app {
namespace {

// A snapshot as this machine's checks write it, alone and with one check run again, reads back
// into an equal record and is taken by the rules.
TEST(DiagnoseCommand, ReadsBackWhatTheChecksWrote) {
  DriverHome home;
  home.write_loopback_settings();
  home.extra_env.push_back("OPENAI_API_KEY=sk-roundtrip0123456789");
  const DriverRun checks_run =
      home.run({R"({"cmd":"run_env_checks"})", R"({"cmd":"run_env_check","args":{"id":"os"}})"});
  const json::Value written = checks_run.answer(1)["value"];
  ASSERT_TRUE(written.is_object()) << json::dump(checks_run.answer(1));
  json::Value replaced = written;
  for (auto& c : replaced["checks"]) {
    if (c["id"] == "os") c = checks_run.answer(2)["value"];
  }
  const auto with_os_again = json::read<machine::EnvSnapshot>(replaced);
  ASSERT_TRUE(with_os_again.ok());
  replaced["overall"] = json::write(machine::overall_status(with_os_again->checks));

  for (const json::Value& snapshot : {written, replaced}) {
    const auto read = json::read<machine::EnvSnapshot>(snapshot, json::MemberOrder::Sorted);
    ASSERT_TRUE(read.ok()) << read.error().message();
    EXPECT_EQ(json::write(*read), snapshot);
  }
  const DriverRun run = home.run({
      diagnose({{"symptoms", json::Value::array()}, {"snapshot", written}}),
      diagnose({{"symptoms", json::Value::array()}, {"snapshot", replaced}}),
  });
  for (int id : {1, 2}) {
    const json::Value answer = run.answer(id);
    EXPECT_EQ(answer["ok"], true) << json::dump(answer);
    // The closed port leaves the gateway unreachable: a failing check, so a blocking "NET".
    EXPECT_THAT(summary(answer), ::testing::HasSubstr("NET/blocking/127.0.0.1"));
  }
}

}  // namespace
}  // namespace qo::app
