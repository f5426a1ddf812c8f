/*
 * Checks how the settings document is read into AppConfig, how it is written back, and which
 * message each fault gives. Most cases start from one minimal valid document, apply small edits to
 * it, and compare either the error text or the JSON that comes out. The exact wording is part of
 * the contract here, as is the member order, which the array form of the document relies on.
 * Enumeration names and the expansion of "~" are tested apart, on plain strings.
 */
#include "config/app_config.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qo::config {
namespace {

using json::Value;

// The smallest document that reads: every required field once.
Value minimal_config() {
  // The members stand in the order of the array form, with codexApp left out because it has a
  // default. WholeDocumentForms builds its arrays from this order, so moving a member here breaks
  // that test.
  return json::parse(R"({
    "schemaVersion": 1,
    "company": {"name": "Co"},
    "gateway": {"baseUrl": "https://gw.example.com/v1", "protocol": "responses",
                "presetProviderName": "Co"},
    "tools": [{"id": "codex", "displayName": "Codex CLI", "npmPackage": "pkg", "binary": "codex",
               "versionArgs": ["--version"], "configDir": "~/.codex"}],
    "ccSwitch": {"githubRepo": "o/r", "releasesApi": "https://api.example.com/r",
                 "downloadPage": "https://example.com/d", "dataDir": "~/.cc"},
    "requirements": {"nodeMinVersion": "18.0.0", "nodeRecommendedLts": "22",
                     "os": {"windows": {"minBuild": 19041, "label": "W"},
                            "macos": {"minVersion": "12.0", "label": "M"}}},
    "mirrors": {"npmRegistries": [], "nodeDist": [], "probeTimeoutMs": 0},
    "envVarsToInspect": [],
    "docs": {"baseUrl": "https://docs.example.com", "indexPath": "index.json", "cacheTtlSeconds": 1},
    "telemetry": {"enabled": false, "flushIntervalSeconds": 30}
  })")
      .value();
}

using Edit = std::function<void(Value&)>;

// A member that is absent is created, which is how the cases add "$comment" or "extra". The text
// is parsed when the edit runs; the lambda holds bare pointers, so callers must pass strings that
// outlive it, such as literals.
Edit set(const char* pointer, const char* json_text) {
  return [=](Value& v) { v[Value::json_pointer(pointer)] = json::parse(json_text).value(); };
}

// An empty parent pointer names the whole document, so a top-level member is removed with "" and
// its key.
Edit remove(const char* parent, const char* key) {
  return [=](Value& v) { v[Value::json_pointer(parent)].erase(key); };
}

// Edits are applied in order to a fresh document, so cases cannot affect one another. "<ok>"
// stands for a document that reads, which lets good and bad cases share one table.
std::string read_error(const std::vector<Edit>& edits) {
  Value v = minimal_config();
  for (const auto& e : edits) e(v);
  auto config = parse_app_config(v);
  return config.ok() ? std::string("<ok>") : config.error().text();
}

// A wrong type or value is reported with the path of its member, as in `tools[0].versionArgs[1]`;
// a missing field or a wrong array length comes without a path.
TEST(AppConfigTest, ReaderErrorsOfTheSettings) {
  struct Case {
    std::vector<Edit> edits;
    const char* error;
  };
  // Ranges and types are strict: 4294967296 is one more than a u32 holds, and 30.0 is refused for
  // a u64 although it is whole. A section may also be an array filled by position, so [19041]
  // fails for its length and not its type. A protocol may be a map of one name with null; the same
  // name written twice still makes one key, while two different names do not.
  const std::vector<Case> cases = {
      {{}, "<ok>"},
      {{remove("/gateway", "protocol")}, "missing field `protocol`"},
      {{remove("", "docs"), remove("", "telemetry")}, "missing field `docs`"},
      {{set("/ccSwitch/intranetMirror", "null")},
       "invalid type: null, expected a string at member `ccSwitch.intranetMirror`"},
      {{set("/telemetry/flushIntervalSeconds", "30.0")},
       "invalid type: floating point, expected u64 at member `telemetry.flushIntervalSeconds`"},
      {{set("/schemaVersion", "4294967296")},
       "invalid value: integer, expected u32 at member `schemaVersion`"},
      {{set("/mirrors/probeTimeoutMs", "-1")},
       "invalid value: integer, expected u64 at member `mirrors.probeTimeoutMs`"},
      {{set("/gateway/protocol", R"({"responses":null})")}, "<ok>"},
      {{set("/gateway/protocol", "{}")},
       "invalid value: map, expected map with a single key at member `gateway.protocol`"},
      {{set("/gateway/protocol", R"("Responses")")},
       "unknown variant, expected one of `responses`, `chat_completions`, `anthropic_messages` at "
       "member `gateway.protocol`"},
      {{set("/tools/0/id", R"("claude")")},
       "unknown variant, expected `codex` or `claude-code` at member `tools[0].id`"},
      {{set("/tools/0/id", "7")},
       "invalid type: integer, expected string or map at member `tools[0].id`"},
      {{set("/tools/0/versionArgs", R"("--version")")},
       "invalid type: string, expected a sequence at member `tools[0].versionArgs`"},
      {{set("/tools/0/versionArgs", R"(["--version", 5])")},
       "invalid type: integer, expected a string at member `tools[0].versionArgs[1]`"},
      {{set("/telemetry/enabled", R"("yes")")},
       "invalid type: string, expected a boolean at member `telemetry.enabled`"},
      {{set("/company", R"("Co")")},
       "invalid type: string, expected struct CompanyInfo at member `company`"},
      {{set("/mirrors/nodeDist", R"([["official", 5]])")},
       "invalid type: integer, expected a string at member `mirrors.nodeDist[0][1]`"},
      {{set("/requirements/os/windows", R"([19041])")},
       "invalid length 1, expected struct WindowsRequirement with 2 elements"},
      {{set("/mirrors/nodeDist", R"([["official"]])")},
       "invalid length 1, expected struct MirrorEntry with 3 elements"},
      {{set("/mirrors/nodeDist", R"([["official", "https://n/", "p", "x"]])")},
       "invalid length 4, expected fewer elements in array"},
      // The first fault in document order wins over a later one and over a missing field.
      {{set("/schemaVersion", R"("1")"), remove("", "docs"), set("/telemetry/enabled", "1")},
       "invalid type: string, expected u32 at member `schemaVersion`"},
      {{set("/$comment", "5"), set("/gateway/$comment", "[1]"), set("/tools/0/extra", "null")},
       "<ok>"},
      {{set("/schemaVersion", "99")}, "<ok>"},
      // A key written twice counts once, where it first stands, with its later value; the earlier
      // value is never read.
      {{set("/telemetry", R"({"enabled":"x","flushIntervalSeconds":30,"enabled":true})")}, "<ok>"},
      {{set("/telemetry",
            R"({"flushIntervalSeconds":"a","enabled":"b","flushIntervalSeconds":"c"})")},
       "invalid type: string, expected u64 at member `telemetry.flushIntervalSeconds`"},
      {{set("/gateway/protocol", R"({"responses":1,"responses":null})")}, "<ok>"},
      {{set("/gateway/protocol", R"({"responses":null,"chat_completions":null,"responses":null})")},
       "invalid value: map, expected map with a single key at member `gateway.protocol`"},
  };
  // The cases have no names, so a failure is told apart by its index in the table.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(read_error(cases[i].edits), cases[i].error) << "case " << i;
  }
}

TEST(AppConfigTest, WholeDocumentForms) {
  EXPECT_EQ(parse_app_config(Value("x")).error().text(),
            "invalid type: string, expected struct AppConfig");
  // In the array form codexApp (the sixth place) takes its default, requirements cannot.
  Value array = Value::array();
  // Five values are given, yet the message counts 6: the empty sixth place is filled with
  // codexApp's default, and the reader stops at the seventh, requirements, which has none.
  for (const char* key : {"schemaVersion", "company", "gateway", "tools", "ccSwitch"}) {
    array.push_back(minimal_config()[key]);
  }
  EXPECT_EQ(parse_app_config(array).error().text(),
            "invalid length 6, expected struct AppConfig with 11 elements");
  // The loop below walks this value by reference, so it needs a name: items() of a temporary would
  // refer to a destroyed document.
  const Value whole = minimal_config();
  Value eleven = Value::array();
  for (const auto& [key, value] : whole.items()) {
    // The empty object reads as a codexApp of defaults. Put in just before requirements, it turns
    // the document's ten members into the eleven places.
    if (key == "requirements") eleven.push_back(Value::object());  // codexApp's place
    eleven.push_back(value);
  }
  ASSERT_EQ(eleven.size(), 11u);
  EXPECT_TRUE(parse_app_config(eleven).ok()) << parse_app_config(eleven).error().text();
  // A surplus element is an error, whereas an unknown member of an object is ignored.
  eleven.push_back(1);
  EXPECT_EQ(parse_app_config(eleven).error().text(),
            "invalid length 12, expected fewer elements in array");
}

TEST(AppConfigTest, DefaultsReadEmptyAndAreWrittenInFull) {
  auto config = parse_app_config(minimal_config());
  ASSERT_TRUE(config.ok()) << config.error().text();
  // Fields absent from the document read as empty strings, so code that uses them has to test for
  // empty.
  EXPECT_EQ(config->codexApp.storeProductId, "");
  EXPECT_EQ(config->gateway.claudeCode.baseUrl, "");
  EXPECT_EQ(config->gateway.defaultReasoningEffort, "");
  EXPECT_EQ(config->telemetry.endpoint, "");
  EXPECT_TRUE(config->envVarsToInspect.empty());

  // Writing fills in what the document left out: codexApp was absent from the input and still
  // appears here with its five empty members.
  const Value written = serialize_app_config(*config);
  EXPECT_EQ(
      json::dump(written["codexApp"]),
      R"({"storeProductId":"","windowsMsixX64":"","windowsMsixArm64":"","macosDmg":"","downloadPage":""})");
  EXPECT_EQ(
      json::dump(written["gateway"]),
      R"({"baseUrl":"https://gw.example.com/v1","protocol":"responses","presetProviderName":"Co",)"
      R"("defaultModel":"","defaultReasoningEffort":"","claudeCode":{"baseUrl":"","defaultModel":""}})");
  // The order is compared as well as the names; codexApp takes the sixth place, as in the array
  // form.
  std::vector<std::string> keys;
  for (const auto& [key, value] : written.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"schemaVersion", "company", "gateway", "tools",
                                            "ccSwitch", "codexApp", "requirements", "mirrors",
                                            "envVarsToInspect", "docs", "telemetry"}));

  // An empty downloadPage is written as "" and not dropped.
  EXPECT_EQ(json::dump(serialize_mirror_entry(MirrorEntry{"official", "https://n/", ""})),
            R"({"id":"official","url":"https://n/","downloadPage":""})");
}

TEST(AppConfigTest, EnumerationNames) {
  EXPECT_EQ(*parse_tool_kind("claude-code"), ToolKind::ClaudeCode);
  // Parsing a bare name quotes the unknown text back, unlike the document reader, whose message
  // for the same fault leaves it out.
  EXPECT_EQ(parse_tool_kind("Codex").error().text(),
            "unknown variant `Codex`, expected `codex` or `claude-code`");
  EXPECT_EQ(*parse_gateway_protocol("anthropic_messages"), GatewayProtocol::AnthropicMessages);
  // Names must match exactly; the trailing space is not trimmed away.
  EXPECT_FALSE(parse_gateway_protocol("responses ").ok());
  // Two spellings exist side by side: enum_identifier gives the name used in the code,
  // json::enum_name the one used in JSON.
  EXPECT_EQ(enum_identifier(ToolKind::Codex), "Codex");
  EXPECT_EQ(enum_identifier(ToolKind::ClaudeCode), "ClaudeCode");
  EXPECT_EQ(json::enum_name(GatewayProtocol::ChatCompletions), "chat_completions");
}

TEST(AppConfigTest, ExpandHome) {
  const std::optional<std::filesystem::path> home = std::filesystem::path("/home/u");
  struct Case {
    const char* text;
    const char* expanded;
  };
  // The separators right after a leading "~" are dropped, whichever way they lean, and the rest is
  // joined to the home folder. "~name" is no lookup of another user: it becomes a folder "name"
  // below this home. "~" alone gains a slash because nothing is joined to it, and a tilde further
  // in is left as it is.
  const std::vector<Case> cases = {
      {"~", "/home/u/"},
      {"~/.codex", "/home/u/.codex"},
      {"~\\.codex", "/home/u/.codex"},
      {"~//\\/.codex", "/home/u/.codex"},
      {"~name/x", "/home/u/name/x"},
      {"/etc/codex", "/etc/codex"},
      {"", ""},
      {"a~/b", "a~/b"},
  };
  for (const auto& c : cases) EXPECT_EQ(expand_home(c.text, home).string(), c.expanded) << c.text;
  // Without a home folder the text comes back unchanged, tilde and all.
  EXPECT_EQ(expand_home("~/.codex", std::nullopt).string(), "~/.codex");
}

}  // namespace
}  // namespace qo::config
