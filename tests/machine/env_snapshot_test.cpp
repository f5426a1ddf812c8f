/*
 * Pins down the exact JSON written for a check result and a whole snapshot, the names of the check
 * ids, and the rule that reduces many statuses to one. The JSON tests compare whole strings, so a
 * renamed field, a changed order or a dropped null fails them. Ids are also read back from JSON as
 * a command argument, down to the wording of the refusals. All values are built in memory, so no
 * real check runs.
 */
#include "machine/env_snapshot.h"

#include <gtest/gtest.h>

namespace qo::machine {
namespace {

TEST(CheckResultTest, WritesEveryFieldInOrder) {
  // Params, details and fixes are left untouched here and must still be written, as {} and [],
  // rather than as null or not at all.
  CheckResult bare = CheckResult::make(CheckStatus::Warn, "os.unknown");
  bare.id = CheckId::NetworkGateway;
  bare.durationMs = 12;
  EXPECT_EQ(
      json::dump(serialize_check_result(bare)),
      R"({"id":"network_gateway","status":"warn","code":"os.unknown","params":{},"details":[],"fixes":[],"durationMs":12})");

  // The id is not set, so it comes out as "os", the id with value 0. "target" is given twice and
  // the later "b" replaces "a". Params are written sorted by key (path, target, version), while
  // the fixes and the names inside CleanEnvVars keep the order they were given in.
  CheckResult r = CheckResult::make(CheckStatus::Fail, "node.not_on_path")
                      .param("version", "1")
                      .param("path", "/p")
                      .param("target", "a")
                      .param("target", "b")
                      .detail("line")
                      .fix(fix::RepairPath{"/d"})
                      .fix(fix::Instructions{"checks:x", {{"z", "1"}, {"a", "2"}}})
                      .fix(fix::OpenSystemUri{SystemUriTarget::WindowsRegionSettings})
                      .fix(fix::Install{InstallTarget::ClaudeCode})
                      .fix(fix::OpenUrl{"https://x", "node_download"})
                      .fix(fix::CleanEnvVars{{"B", "A"}})
                      .fix(fix::GoToStep{WizardStep::EnvCheck})
                      .fix(fix::Rerun{});
  EXPECT_EQ(
      json::dump(serialize_check_result(r)),
      R"({"id":"os","status":"fail","code":"node.not_on_path","params":{"path":"/p","target":"b","version":"1"},)"
      R"("details":["line"],"fixes":[{"kind":"repair_path","dir":"/d"},)"
      R"({"kind":"instructions","code":"checks:x","params":{"a":"2","z":"1"}},)"
      R"({"kind":"open_system_uri","uri":"windows_region_settings"},{"kind":"install","tool":"claude-code"},)"
      R"({"kind":"open_url","url":"https://x","labelCode":"node_download"},)"
      R"({"kind":"clean_env_vars","names":["B","A"]},{"kind":"go_to_step","step":"env_check"},)"
      R"({"kind":"rerun"}],"durationMs":0})");
  // What is written reads back the same.
  auto back = json::read<CheckResult>(serialize_check_result(r));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, r);
}

TEST(CheckResultTest, SnapshotWritesAbsentValuesAsNull) {
  // Only three fields are filled in: of the rest, build and isAdmin become null, shell and homeDir
  // stay empty strings, and overall is "skipped".
  EnvSnapshot snapshot;
  snapshot.os.version = "Unknown";
  snapshot.os.arch = "x86_64";
  snapshot.generatedAt = "2024-01-02T03:04:05+00:00";
  EXPECT_EQ(
      json::dump(json::write(snapshot)),
      R"({"os":{"platform":"windows","version":"Unknown","build":null,"arch":"x86_64","shell":"","homeDir":"","isAdmin":null},)"
      R"("tools":[],"envVars":[],"checks":[],"overall":"skipped","generatedAt":"2024-01-02T03:04:05+00:00"})");
}

TEST(CheckIdTest, EveryCheckHasItsWireAndLogNameInSnapshotOrder) {
  struct Names {
    std::string_view wire;
    std::string_view log;
  };
  const Names expected[] = {
      {"os", "Os"},
      {"windows_terminal", "WindowsTerminal"},
      {"node", "Node"},
      {"npm", "Npm"},
      {"codex", "Codex"},
      {"claude_code", "ClaudeCode"},
      {"cc_switch", "CcSwitch"},
      {"codex_app", "CodexApp"},
      {"env_vars", "EnvVars"},
      {"network_npm", "NetworkNpm"},
      {"network_gateway", "NetworkGateway"},
      {"network_github", "NetworkGithub"},
  };
  // The loop uses one index for both tables, so a size mismatch has to stop the test before it
  // reads past the shorter one.
  ASSERT_EQ(kAllCheckIds.size(), std::size(expected));
  for (std::size_t i = 0; i < kAllCheckIds.size(); ++i) {
    // The snapshot puts each result at its id's value: the ids are 0, 1, 2, ... with no gap.
    EXPECT_EQ(static_cast<std::size_t>(kAllCheckIds[i]), i);
    EXPECT_EQ(json::enum_name(kAllCheckIds[i]), expected[i].wire) << i;
    EXPECT_EQ(enum_identifier(kAllCheckIds[i]), expected[i].log) << i;
  }
}

TEST(CheckIdTest, ReadsTheCommandArgument) {
  // An id is accepted as a plain string, or as a map with the id's name as its single key and null
  // as the value.
  EXPECT_EQ(*json::read<CheckId>(json::Value("network_npm")), CheckId::NetworkNpm);
  EXPECT_EQ(*json::read<CheckId>(json::Value::parse(R"({"network_npm":null})")),
            CheckId::NetworkNpm);
  // The messages are compared whole. The last row shows that the log name "NetworkNpm" is not
  // accepted for "network_npm"; its message lists the wire names, so adding an id changes this
  // text too.
  const std::pair<const char*, const char*> refused[] = {
      {R"({"network_npm":1})", "invalid type: integer `1`, expected unit"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"({"os":null,"npm":null})", "invalid value: map, expected map with a single key"},
      {"3", "invalid type: integer `3`, expected string or map"},
      {R"("NetworkNpm")",
       "unknown variant `NetworkNpm`, expected one of `os`, `windows_terminal`, `node`, `npm`, "
       "`codex`, "
       "`claude_code`, `cc_switch`, `codex_app`, `env_vars`, `network_npm`, `network_gateway`, "
       "`network_github`"},
  };
  for (const auto& [text, message] : refused) {
    auto id = json::read<CheckId>(json::Value::parse(text));
    ASSERT_FALSE(id.ok()) << text;
    EXPECT_EQ(id.error().text(), message) << text;
  }
}

TEST(OverallStatusTest, WorstOfTheNonSkipped) {
  auto of = [](std::initializer_list<CheckStatus> statuses) {
    std::vector<CheckResult> results;
    for (auto s : statuses) results.push_back(CheckResult::make(s, "x"));
    return overall_status(results);
  };
  using S = CheckStatus;
  // From mildest to worst the order is Pass, Warn, Fail. Skipped is the result only when nothing
  // else is there, which includes the empty list.
  EXPECT_EQ(of({S::Pass, S::Skipped, S::Warn}), S::Warn);
  EXPECT_EQ(of({S::Skipped, S::Skipped}), S::Skipped);
  EXPECT_EQ(of({}), S::Skipped);
  EXPECT_EQ(of({S::Pass, S::Fail, S::Pass, S::Warn}), S::Fail);
  EXPECT_EQ(of({S::Skipped, S::Pass}), S::Pass);
}

}  // namespace
}  // namespace qo::machine
