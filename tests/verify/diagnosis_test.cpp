// The diagnosis vocabulary: symptoms, diagnoses and fixes read back from the page, written out.
#include "verify/diagnosis.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qo::verify {
namespace {

json::Value doc(std::string_view text) {
  auto parsed = json::parse(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.ok() ? *parsed : json::Value();
}

// The command table reads what the page sends back key by key in ascending byte order.
template <class T>
Result<T> read_sorted(const json::Value& value) {
  return json::read<T>(value, json::MemberOrder::Sorted);
}

template <class Reader>
std::string error_of(Reader reader, std::string_view text) {
  auto read = reader(doc(text));
  if (read.ok()) return "(read)";
  return read.error().message();
}

std::string serde(std::string_view text) {
  return "serialization error: " + std::string(text);
}

Diagnosis full_diagnosis() {
  return {.ruleId = "B",
          .severity = Severity::Blocking,
          .code = "url.rule_recheck",
          .params = {{"tool", "codex"}, {"status", "404"}},
          .actions = {fix::OpenUrl{"https://x.example/a?b=1", "cc_switch_download"},
                      fix::GoToStep{WizardStep::Configure}, fix::Install{InstallTarget::ClaudeCode},
                      fix::Instructions{"a.b", {{"z", "1"}, {"a", "2"}}},
                      fix::RepairPath{"C:\\npm"}, fix::CleanEnvVars{{"B_API_KEY", "A_API_KEY"}},
                      fix::OpenSystemUri{SystemUriTarget::WindowsRegionSettings}, fix::Rerun{}},
          .checklist = {"whitespace", "prefix"}};
}

TEST(DiagnosisWriting, IsCompactWithEveryMemberAndReadsBackEqual) {
  const Diagnosis empty{.ruleId = "A", .severity = Severity::Warning, .code = "auth.key_checklist"};
  EXPECT_EQ(json::dump(json::write(std::vector<Diagnosis>{empty})),
            R"([{"ruleId":"A","severity":"warning","code":"auth.key_checklist","params":{},)"
            R"("actions":[],"checklist":[]}])");
  EXPECT_EQ(json::dump(json::write(std::vector<Diagnosis>{})), "[]");

  const std::string written =
      json::dump(json::write(std::vector<Diagnosis>{full_diagnosis(), empty}));
  EXPECT_NE(written.find(R"("params":{"status":"404","tool":"codex"})"), std::string::npos);
  EXPECT_NE(written.find(R"({"kind":"rerun"})"), std::string::npos);
  EXPECT_NE(written.find(R"({"kind":"open_system_uri","uri":"windows_region_settings"})"),
            std::string::npos);
  EXPECT_NE(written.find(R"({"kind":"install","tool":"claude-code"})"), std::string::npos);
  auto back = read_sorted<std::vector<Diagnosis>>(doc(written));
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(*back, (std::vector<Diagnosis>{full_diagnosis(), empty}));
}

TEST(FixReading, AcceptsTheLenientFormsAndRefusesWithTheReadersTexts) {
  struct Case {
    std::string_view input;  // one fix
    std::string expected;    // "(read)" or the reader's text
  };
  const std::vector<Case> cases{
      {R"({"url":"u","labelCode":"l","kind":"open_url"})", "(read)"},
      {R"({"kind":"rerun","extra":1,"url":[]})", "(read)"},
      {R"({"kind":"repair_path","dir":"d","unknown":null})", "(read)"},
      {R"(["rerun"])", "(read)"},
      {R"(["open_url","u","l"])", "(read)"},
      {R"({"kind":"go_to_step","step":{"configure":null}})", "(read)"},
      {R"({"kind":"go_to_step","step":{"configure":{}}})", "(read)"},
      {R"("rerun")", R"(invalid type: string "rerun", expected internally tagged enum FixAction)"},
      {R"(["rerun",1])", "invalid length 1, expected 0 elements in sequence"},
      {R"(["open_url","u"])",
       "invalid length 1, expected struct variant FixAction::OpenUrl with 2 elements"},
      {R"(["open_url","u","l","x"])", "invalid length 3, expected 2 elements in sequence"},
      {R"([])", "missing field `kind`"},
      {R"({"kind":"open_url","url":"u"})", "missing field `labelCode`"},
      {R"({"url":"u","labelCode":"l"})", "missing field `kind`"},
      {R"({"kind":"OpenUrl"})",
       "unknown variant `OpenUrl`, expected one of `open_url`, `go_to_step`, `install`, "
       "`instructions`, `repair_path`, `clean_env_vars`, `open_system_uri`, `rerun`"},
      {R"({"kind":0})", "invalid type: integer `0`, expected variant identifier"},
      {R"({"kind":"go_to_step","step":{"configure":1}})",
       "invalid type: integer `1`, expected unit"},
      {R"({"kind":"install","tool":"npm"})",
       "unknown variant `npm`, expected one of `node`, `codex`, `claude-code`, `cc-switch`, "
       "`codex-app`"},
      // A present key's error comes before a missing field, whatever the member order.
      {R"({"labelCode":5,"kind":"open_url"})", "invalid type: integer `5`, expected a string"},
      {R"({"kind":"instructions","params":{"b":1,"a":2},"code":"c"})",
       "invalid type: integer `2`, expected a string"},
  };
  for (const auto& c : cases) {
    const std::string list = "[" + std::string(c.input) + "]";
    const std::string expected = c.expected == "(read)" ? c.expected : serde(c.expected);
    EXPECT_EQ(error_of(read_sorted<std::vector<FixAction>>, list), expected) << c.input;
  }
}

TEST(SymptomReading, ReadsEveryVariantAndNamesTheFirstKeyInByteOrder) {
  auto read = read_sorted<std::vector<Symptom>>(doc(
      R"([{"kind":"http_status","status":404,"tool":"codex"},)"
      R"({"tool":{"claude-code":null},"kind":"command_not_found"},)"
      R"(["command_failed","codex",""],)"
      R"({"kind":"no_effect_after_config","tool":"claude-code"},)"
      R"({"kind":"network_error","target":"npm"},["timeout","gw"],)"
      R"({"kind":"app_blocked_by_os","app":"CC Switch"},)"
      R"({"kind":"env_var_conflict","name":"X"},{"kind":"protocol_mismatch","tool":"codex"}])"));
  ASSERT_TRUE(read.ok()) << read.error().message();
  const std::vector<Symptom> expected{
      symptom::HttpStatus{404, ToolKind::Codex},
      symptom::CommandNotFound{ToolKind::ClaudeCode},
      symptom::CommandFailed{ToolKind::Codex, ""},
      symptom::NoEffectAfterConfig{ToolKind::ClaudeCode},
      symptom::NetworkError{"npm"},
      symptom::Timeout{"gw"},
      symptom::AppBlockedByOs{"CC Switch"},
      symptom::EnvVarConflict{"X"},
      symptom::ProtocolMismatch{ToolKind::Codex},
  };
  EXPECT_EQ(*read, expected);

  const std::vector<std::pair<std::string_view, std::string_view>> refused{
      {R"({"kind":"http_status","tool":"Codex","status":404.5})",
       "invalid type: floating point `404.5`, expected u16"},
      {R"({"kind":"http_status","status":70000,"tool":"codex"})",
       "invalid value: integer `70000`, expected u16"},
      {R"({"kind":"http_status","status":-1,"tool":"codex"})",
       "invalid value: integer `-1`, expected u16"},
      {R"({"kind":"http_status","status":404,"tool":"Codex"})",
       "unknown variant `Codex`, expected `codex` or `claude-code`"},
      {R"({"kind":"command_failed","tool":"codex"})", "missing field `outputTail`"},
      {R"(["timeout"])",
       "invalid length 0, expected struct variant Symptom::Timeout with 1 element"},
      {R"({"target":"x"})", "missing field `kind`"},
      {R"(null)", "invalid type: null, expected internally tagged enum Symptom"},
  };
  for (const auto& [input, text] : refused) {
    EXPECT_EQ(error_of(read_sorted<std::vector<Symptom>>, "[" + std::string(input) + "]"),
              serde(text))
        << input;
  }
  EXPECT_EQ(error_of(read_sorted<std::vector<Symptom>>, "{}"),
            serde("invalid type: map, expected a sequence"));
  EXPECT_EQ(error_of(read_sorted<std::vector<Symptom>>, "[]"), "(read)");
}

TEST(DiagnosisReading, ArrayFormsSeveritiesAndErrorOrder) {
  const std::string six = R"(["A",{"warning":null},"c",{},[],[]])";
  EXPECT_EQ(error_of(read_sorted<std::vector<Diagnosis>>, "[" + six + "]"), "(read)");
  EXPECT_EQ(error_of(read_sorted<std::vector<Diagnosis>>, R"([["A","info","c",{},[],[],1]])"),
            serde("invalid length 7, expected fewer elements in array"));
  EXPECT_EQ(error_of(read_sorted<std::vector<Diagnosis>>, R"([["A","info","c",{},[]]])"),
            serde("invalid length 5, expected struct Diagnosis with 6 elements"));
  EXPECT_EQ(error_of(read_sorted<std::vector<Diagnosis>>, R"([7])"),
            serde("invalid type: integer `7`, expected struct Diagnosis"));

  const std::vector<std::pair<std::string_view, std::string_view>> refused{
      {R"({"ruleId":"A","severity":"info","code":"c","params":{},"actions":[]})",
       "missing field `checklist`"},
      {R"({"ruleId":"A","severity":"info","code":"c","params":null,"actions":[],"checklist":[]})",
       "invalid type: null, expected a map"},
      // A wrong "code" before the missing "actions"; a wrong "code" before a wrong "severity".
      {R"({"ruleId":"A","severity":"info","code":1,"params":{},"checklist":[]})",
       "invalid type: integer `1`, expected a string"},
      {R"({"severity":"Bad","code":false,"ruleId":"A","params":{},"actions":[],"checklist":[]})",
       "invalid type: boolean `false`, expected a string"},
      {R"({"ruleId":"A","severity":"Warning","code":"c","params":{},"actions":[],"checklist":[]})",
       "unknown variant `Warning`, expected one of `info`, `warning`, `blocking`"},
      {R"({"ruleId":"A","severity":null,"code":"c","params":{},"actions":[],"checklist":[]})",
       "invalid type: null, expected string or map"},
      // Of a repeated key, the later value counts, also for a fix's tag.
      {R"({"ruleId":"A","severity":"info","severity":7,"code":"c","params":{},"actions":[],)"
       R"("checklist":[]})",
       "invalid type: integer `7`, expected string or map"},
      {R"({"ruleId":"A","severity":"info","code":"c","params":{},"actions":[{"kind":"rerun",)"
       R"("kind":"nope"}],"checklist":[]})",
       "unknown variant `nope`, expected one of `open_url`, `go_to_step`, `install`, "
       "`instructions`, `repair_path`, `clean_env_vars`, `open_system_uri`, `rerun`"},
  };
  for (const auto& [input, text] : refused) {
    EXPECT_EQ(error_of(read_sorted<std::vector<Diagnosis>>, "[" + std::string(input) + "]"),
              serde(text))
        << input;
  }
  // In a map of texts the later value of a repeated key counts.
  const auto params = read_sorted<Diagnosis>(
      doc(R"({"ruleId":"A","severity":"info","code":"c","params":{"a":1,"a":"x"},"actions":[],)"
          R"("checklist":[]})"));
  ASSERT_TRUE(params.ok()) << params.error().message();
  EXPECT_EQ(params->params, (std::map<std::string, std::string>{{"a", "x"}}));
  EXPECT_EQ(error_of(read_sorted<Severity>, R"({})"),
            serde("invalid value: map, expected map with a single key"));
  auto uri = json::read<SystemUriTarget>(json::Value("windows_region_settings"));
  EXPECT_TRUE(uri.ok());
  EXPECT_EQ(json::read<SystemUriTarget>(json::Value("store")).error().message(),
            serde("unknown variant `store`, expected `ms_store_codex_app` or "
                  "`windows_region_settings`"));
}

}  // namespace
}  // namespace qo::verify
