// The diagnostic report, built and saved, through the headless driver, against a temporary home
// that holds the tools' configuration folders.
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/driver_home.h"
#include "core/json_record.h"
#include "platform/registry.h"

namespace qo::app {
namespace {

namespace fs = std::filesystem;
using qo::testing::read_file;
using testing::DriverHome;
using testing::DriverRun;

// Builds one request for the driver. The default text holds nothing that would be masked, so tests
// that care only about the target path can leave it out.
std::string save(const fs::path& path, const std::string& markdown = "# r\n") {
  return json::dump({{"cmd", "save_diagnostic_report"},
                     {"args", {{"path", path.string()}, {"markdown", markdown}}}});
}

// Dumps the expected error through the same json::dump that answer_of uses on the real one, so a
// test compares two strings and thereby code, message and params at once. An extra or missing
// field in the answer fails the comparison too.
std::string refusal(const std::string& message) {
  return json::dump(
      {{"code", "invalid_input"}, {"message", message}, {"params", json::Value::object()}});
}

// This text and the next are matched whole, so a change of wording in the program has to be
// repeated here.
const std::string kNotMarkdown = refusal("invalid input: report must be saved as .md");
const std::string kProtected =
    refusal("invalid input: the report must not be saved inside a tool configuration directory");

// Every file below `folder`, as relative names.
std::vector<std::string> files_under(const fs::path& folder) {
  std::vector<std::string> names;
  // Folders are listed as well as plain files, which is how a test notices a folder that a save
  // should not have created. By default the iterator does not descend into symlinked directories,
  // so linked content is not listed twice.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.push_back(fs::relative(entry.path(), folder).string());
  }
  // Directory iteration has no specified order; sorting lets callers compare against a fixed list.
  std::ranges::sort(names);
  return names;
}

// Lays out a home with two protected folders, .codex and .cc-switch, an ordinary folder x, and two
// directory links that lead into .codex from outside. The tests save through these routes and then
// look at the disk as well as at the answers.
class SaveReport : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home.path(".codex/sub"));
    fs::create_directories(home.path(".cc-switch"));
    // Shares its first letters with .codex but is a different folder. A protection check that
    // compared plain string prefixes would refuse it, while
    // WritesBesideTheProtectedFoldersWithSecretsMasked expects a save there to work.
    fs::create_directories(home.path(".codex2"));
    fs::create_directories(home.path("x"));
    home.root.write(".codex/config.toml", "model = \"m\"\n");
    fs::create_directory_symlink(home.path(".codex"), home.path("codex-link"));
    // Makes the two readings of a path disagree: folding x/link/.. as text gives x, but the system
    // follows the link first and arrives at .codex, the parent of sub.
    fs::create_directory_symlink(home.path(".codex/sub"), home.path("x/link"));
  }

  // Reduces an answer to one comparable string: the dumped value when ok is true, otherwise the
  // dumped error. A successful save carries a null value and so reads "null". Ids count from 1 in
  // the order the requests were passed to run.
  std::string answer_of(const DriverRun& run, int id) const {
    const json::Value answer = run.answer(id);
    if (answer["ok"] == true) return json::dump(answer["value"]);
    return json::dump(answer["error"]);
  }

  DriverHome home;
};

TEST_F(SaveReport, RefusesWrongNamesAndProtectedPlacesBeforeWriting) {
  struct Case {
    fs::path path;
    std::string answer;
  };
  // The first three paths fail on the name: a different extension, a space after .md, and a name
  // shorter than the extension itself. The others end in .md and fail on the place. The folder
  // .codex/new does not exist, yet the answer is still the protected one and not an io error, so
  // the place is judged before a missing folder is reported.
  const std::vector<Case> cases{
      {home.path("r.markdown"), kNotMarkdown},
      {home.path("r.md "), kNotMarkdown},
      {"ab", kNotMarkdown},
      {home.path(".codex/r.md"), kProtected},
      {home.path(".codex/sub/../r.md"), kProtected},
      {home.path("x/../.codex/r.md"), kProtected},
      {home.path("codex-link/r.md"), kProtected},
      {home.path(".codex/new/r.md"), kProtected},
      {home.path(".cc-switch/r.md"), kProtected},
      // Lexically beside the folder, really inside it: the opened folder is tested again.
      {home.path("x/link/../r.md"), kProtected},
  };
  std::vector<std::string> requests;
  for (const auto& c : cases) requests.push_back(save(c.path, "sk-abcdefghijklmnop"));
  const DriverRun run = home.run(requests);
  // A refused request is reported in its own answer; the driver still finishes with exit code 0
  // and goes on to the remaining requests.
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(answer_of(run, static_cast<int>(i + 1)), cases[i].answer) << cases[i].path;
  }
  // The listing is the one SetUp made: no r.md arrived by any of the routes, and the folder new
  // was not created.
  EXPECT_EQ(files_under(home.path(".codex")), (std::vector<std::string>{"config.toml", "sub"}));
  EXPECT_TRUE(fs::is_empty(home.path(".cc-switch")));
  // This is where x/link/../r.md would land if the path were folded as text before being opened.
  EXPECT_FALSE(fs::exists(home.path("x/r.md")));
}

TEST_F(SaveReport, WritesBesideTheProtectedFoldersWithSecretsMasked) {
  // Longer than the "new\n" that replaces it, so a write that did not cut the file to its new
  // length would leave a visible tail.
  home.root.write("old.md", "an older and longer text that is replaced whole\n");
  const std::string markdown = "- key: sk-abcdefghijklmnop\n- auth: Bearer abcdefghijkl\n";
  const DriverRun run = home.run({
      save(home.path("r.MD"), markdown),
      save(home.path(".codex2/r.md"), markdown),
      save(home.path("old.md"), "new\n"),
  });
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  for (int id = 1; id <= 3; ++id) EXPECT_EQ(answer_of(run, id), "null");
  // The word Bearer disappears together with its token, while the labels in front of both secrets
  // stay.
  const std::string masked = "- key: [REDACTED]\n- auth: [REDACTED]\n";
  EXPECT_EQ(read_file(home.path("r.MD")), masked);
  EXPECT_EQ(read_file(home.path(".codex2/r.md")), masked);
  EXPECT_EQ(read_file(home.path("old.md")), "new\n");
}

TEST_F(SaveReport, NeitherCreatesFoldersNorFollowsAFinalLink) {
  // Two links with acceptable names that point into .codex, one at an existing file and one at
  // nothing. The first is answered as a protected place, the second as an io error, and neither
  // target may be written or created.
  fs::create_symlink(home.path(".codex/config.toml"), home.path("to-config.md"));
  fs::create_symlink(home.path(".codex/planted.md"), home.path("dangling.md"));
  fs::create_directory(home.path("folder.md"));
  const DriverRun run = home.run({
      save(home.path("missing/r.md")),
      save(home.path("to-config.md")),
      save(home.path("dangling.md")),
      save(home.path("folder.md")),
  });
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  // For the io failures only the code is compared; their message text is left open.
  const auto code_of = [&](int id) { return run.answer(id)["error"]["code"]; };
  EXPECT_EQ(code_of(1), "io");
  EXPECT_EQ(answer_of(run, 2), kProtected);
  EXPECT_EQ(code_of(3), "io");
  EXPECT_EQ(code_of(4), "io");
  EXPECT_FALSE(fs::exists(home.path("missing")));
  EXPECT_EQ(read_file(home.path(".codex/config.toml")), "model = \"m\"\n");
  // exists follows links, so this asks about the target; is_symlink below asks about the link
  // itself, which must not have been replaced by a report.
  EXPECT_FALSE(fs::exists(home.path(".codex/planted.md")));
  EXPECT_TRUE(fs::is_symlink(home.path("dangling.md")));
}

// A save that fails part way (past the file-size limit the driver runs under, as on a full disk)
// answers the error and leaves the old report whole; the next save replaces it, keeping its mode.
TEST_F(SaveReport, AFailedWriteLeavesTheOldReportWhole) {
  const std::string old = "# the old report\n";
  home.root.write("report.md", old, 0640);
  // The limit set by ulimit survives exec, so it applies to the driver itself, and exec also hands
  // the driver's own exit code back to the test. The unit of ulimit -f depends on the shell, 512
  // or 1024 bytes, which makes 64 either 32 or 64 KiB; the 1 MiB report exceeds both.
  home.root.script("bin/limited-invoke",
                   fmt::format("ulimit -f 64\nexec '{}' \"$@\"\n",
                               (testing::bin_dir() / "quorvalent-invoke").string()));
  const std::string big(std::size_t{1} << 20, 'x');

  const DriverRun limited =
      home.run({save(home.path("report.md"), big)}, {}, home.path("bin/limited-invoke"));
  // Going past the file-size limit raises SIGXFSZ, which ends a process by default. Exit code 0
  // together with the message below shows that the driver survives and reports the failed write as
  // an ordinary error.
  ASSERT_EQ(limited.exit_code, 0) << limited.stderr_text;
  const json::Value error = limited.answer(1)["error"];
  EXPECT_EQ(error["code"], "io");
  EXPECT_THAT(error["message"].get<std::string>(), ::testing::HasSubstr("File too large"));
  // (Compared whole, not printed: a partial file would be tens of KiB.)
  EXPECT_TRUE(read_file(home.path("report.md")) == old) << "the old report was changed";

  // Runs without the limiting script, on the same home, so it also shows that the failed attempt
  // left nothing behind that blocks the next save.
  const DriverRun run = home.run({save(home.path("report.md"), "# new\n")});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  EXPECT_EQ(answer_of(run, 1), "null");
  EXPECT_EQ(read_file(home.path("report.md")), "# new\n");
  EXPECT_EQ(fs::status(home.path("report.md")).permissions(), fs::perms(0640));
  // Checked after both the failed and the successful save, and over the whole home, so a temporary
  // file left by either would be found.
  for (const auto& name : files_under(home.root.path())) {
    EXPECT_EQ(name.find(".report.md.tmp-"), std::string::npos) << name;
  }
}

// Passes args through untouched, so tests can leave out keys or send values of the wrong type.
std::string build(const json::Value& args) {
  return json::dump({{"cmd", "build_diagnostic_report"}, {"args", args}});
}

// The report with its time line masked.
std::string masked_time(std::string markdown, const std::string& generated) {
  // The line is built from the generatedAt field of the same answer. If the Markdown shows a
  // different time from the field, nothing is replaced and the caller's comparison fails, so the
  // masking also checks that the two agree.
  const std::string line = "- generated: " + generated + "\n";
  const auto at = markdown.find(line);
  if (at != std::string::npos) markdown.replace(at, line.size(), "- generated: <TIME>\n");
  return markdown;
}

TEST(BuildReport, WithoutSnapshotOrVerificationShowsThePlaceholders) {
  DriverHome home;
  // The three requests give the missing parts in different ways: keys left out, keys set to null,
  // and verify as an empty list.
  const DriverRun run = home.run({
      build({{"diagnoses", json::Value::array()}}),
      build({{"snapshot", nullptr}, {"diagnoses", json::Value::array()}, {"verify", nullptr}}),
      build({{"diagnoses", json::Value::array()}, {"verify", json::Value::array()}}),
  });
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  const json::Value report = run.answer(1)["value"];
  ASSERT_TRUE(report.is_object()) << json::dump(run.answer(1));
  // The first key is generatedAt although appVersion sorts before it, so the order in which the
  // fields are written counts.
  EXPECT_EQ(json::dump(json::Value(report.items().begin().key())), "\"generatedAt\"");
  const std::string generated = report["generatedAt"];
  EXPECT_TRUE(generated.ends_with("+00:00")) << generated;
  EXPECT_EQ(report["appVersion"], "0.1.0");
  const std::string markdown = report["markdown"];
  EXPECT_THAT(markdown,
              ::testing::StartsWith("# Quorvalent Onboarding diagnostic report\n\n- generated: " +
                                    generated + "\n- app: Quorvalent Onboarding 0.1.0\n"));
  EXPECT_THAT(markdown, ::testing::HasSubstr("- platform: windows\n- arch: x86_64\n"
                                             "- snapshot: none\n\n## Checks\n\n"
                                             "_no check results_\n\n## Tools\n\n"
                                             "_no tool information_\n\n"
                                             "## Environment variables\n\n"
                                             "_no environment variable findings_\n\n"
                                             "## Verification\n\n_not run_\n\n"
                                             "## Diagnoses\n\n_none_\n\n"
                                             "## Config presence (read-only)\n\n"
                                             "- ~/.codex: absent\n- ~/.claude: absent\n"
                                             "- ~/.cc-switch: absent\n\n## Notes\n\n"));
  EXPECT_THAT(markdown, ::testing::EndsWith("when you apply or restore it.\n"));
  // Three line breaks in a row would mean two blank lines, the trace of a section that came out
  // empty without its placeholder.
  EXPECT_THAT(markdown, ::testing::Not(::testing::HasSubstr("\n\n\n")));
  // Absent, null and empty verification read alike.
  for (int id : {2, 3}) {
    // Each report is masked with its own time, since the three may have been generated at
    // different moments.
    EXPECT_EQ(
        masked_time(run.answer(id)["value"]["markdown"], run.answer(id)["value"]["generatedAt"]),
        masked_time(markdown, generated));
  }
}

TEST(BuildReport, AFullMachineMatchesTheExpectedReport) {
  DriverHome home;
  home.root.write(".config/com.quorvalent.onboarding/app-config.json",
                  json::dump({{"company", {{"name", "ACME"}}},
                              {"gateway",
                               {{"baseUrl", "https://gw.test/v1"},
                                {"protocol", "responses"},
                                {"presetProviderName", "Q"}}}}));
  // The providers are written with b before a, and each lacks a field the other has: b has no
  // name, a has no base_url.
  home.root.write(".codex/config.toml",
                  "model = \"m\"\n[model_providers.b]\nbase_url = \"https://b\"\n"
                  "[model_providers.a]\nname = \"A\"\n");
  home.root.write(".codex/auth.json", R"({"OPENAI_API_KEY":"sk-authjsonsecret123456"})");
  // Valid JSON, but a list where a settings object would be usual.
  home.root.write(".claude/settings.json", "[]");
  // Creates 41 empty files, e40 down to e00. Creating them backwards keeps a listing in creation
  // order from passing as a sorted one, and the two-digit padding makes text order equal number
  // order.
  for (int i = 40; i >= 0; --i) home.root.write(fmt::format(".cc-switch/e{:02}", i), "");

  // Some values carry characters that would break a Markdown table row: the shell "pwsh | x" and
  // the detail "a|b\r\nc" with its pipe and line break. Nulls stand in several optional places.
  const json::Value snapshot = {
      {"os",
       {{"platform", "windows"},
        {"version", "10.0.19045"},
        {"build", nullptr},
        {"arch", "x86_64"},
        {"shell", "pwsh | x"},
        {"homeDir", "C:\\Users\\u"},
        {"isAdmin", nullptr}}},
      {"tools",
       {{{"id", "codex"},
         {"installed", true},
         {"version", "1.2.3"},
         {"path", "/npm/codex"},
         {"onPath", false},
         {"npmGlobalBin", "/npm"}},
        {{"id", "claude-code"},
         {"installed", false},
         {"version", nullptr},
         {"path", nullptr},
         {"onPath", false},
         {"npmGlobalBin", nullptr}}}},
      {"envVars",
       {{{"name", "OPENAI_API_KEY"},
         {"presentInSession", true},
         {"valueMasked", "sk-****wxyz"},
         {"sources",
          {{{"kind", "process"}, {"location", "process environment"}},
           {{"kind", "user_registry"}, {"location", "HKCU\\Environment"}}}}},
        {{"name", "HTTP_PROXY"},
         {"presentInSession", false},
         {"valueMasked", nullptr},
         {"sources", json::Value::array()}}}},
      {"checks",
       {{{"id", "node"},
         {"status", "pass"},
         {"code", "node.ok"},
         {"params", {{"b", "2"}, {"a", "1"}}},
         {"details", {"x"}},
         {"fixes", json::Value::array()},
         {"durationMs", 5}},
        {{"id", "network_github"},
         {"status", "warn"},
         {"code", "network.unreachable"},
         {"params", {{"target", "GitHub"}}},
         {"details", {"a|b\r\nc"}},
         {"fixes", {{{"kind", "rerun"}}}},
         {"durationMs", 7}}}},
      {"overall", "warn"},
      {"generatedAt", "2026-01-02T03:04:05+00:00"},
  };
  // The two results differ in shape: one has a gateway part, the other null. The second running
  // terminal is the array [9, "pwsh"] instead of an object, giving pid and name by position, and
  // must be accepted as well.
  const json::Value verify = {
      {{"tool", "codex"},
       {"cli",
        {{"ok", true},
         {"version", "1.2.3"},
         {"path", "/npm/codex"},
         {"outputTail", "line one\nBearer abcdefghijkl"},
         {"errorClass", nullptr}}},
       {"gateway",
        {{"ok", false},
         {"httpStatus", 401},
         {"latencyMs", nullptr},
         {"errorClass", "auth"},
         {"message", "bad key"}}},
       {"runningTerminals", json::Value::array()},
       {"ok", false},
       {"diagnoses", json::Value::array()}},
      {{"tool", "claude-code"},
       {"cli",
        {{"ok", false},
         {"version", nullptr},
         {"path", nullptr},
         {"outputTail", nullptr},
         {"errorClass", "command_not_found"}}},
       {"gateway", nullptr},
       {"runningTerminals", {{{"pid", 7}, {"name", "Windows Terminal"}}, {9, "pwsh"}}},
       {"ok", false},
       {"diagnoses", json::Value::array()}},
  };
  const json::Value diagnoses = {{{"ruleId", "A"},
                                  {"severity", "blocking"},
                                  {"code", "auth.key_checklist"},
                                  {"params", {{"tool", "codex"}, {"status", "401"}}},
                                  {"actions", json::Value::array()},
                                  {"checklist", json::Value::array()}}};
  const DriverRun run =
      home.run({build({{"snapshot", snapshot}, {"diagnoses", diagnoses}, {"verify", verify}})});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  const json::Value report = run.answer(1)["value"];
  ASSERT_TRUE(report.is_object()) << json::dump(run.answer(1));
  // Compares the whole report with the file in the source tree, so a deliberate change to the
  // report's layout or wording needs that file updated too.
  EXPECT_EQ(masked_time(report["markdown"], report["generatedAt"]),
            read_file(fs::path(QO_SOURCE_DIR) / "tests/app/expected/diagnostic_report.md"));
}

// Keys without the vendor's prefix, one in the program's environment, one in the user's and a
// token in npm's settings, carried by the page's records into the report and pasted into the
// saved file.
TEST(BuildReport, KeysOfAnyShapeTheMachineHoldsAreMaskedInTheReportAndTheSavedFile) {
  DriverHome home;
  const std::string own = "plainKey0123456789xyz";
  const std::string stored = "userKey9f8e7d6c5b4a";
  const std::string token = "npmTok1a2b3c4d5e6f";
  home.extra_env.push_back("OPENAI_API_KEY=" + own);
  platform::JsonRegistryStore registry(home.path("registry.json"));
  ASSERT_TRUE(registry
                  .write_value(platform::RegistryRoot::CurrentUser, platform::kUserEnvironmentKey,
                               "ANTHROPIC_AUTH_TOKEN", platform::RegistryValue::string(stored))
                  .ok());
  // The token stands in quotes here but appears without them in the texts below, so it is masked
  // only if the quotes are not taken as part of the value.
  home.root.write(".npmrc", "//npm.example/:_authToken=\"" + token + "\"\n");
  // Separated by single spaces so that each secret must be masked on its own, giving three marks
  // in a row and not one.
  const std::string all = own + " " + stored + " " + token;
  const json::Value verify = {{{"tool", "codex"},
                               {"cli", {{"ok", false}, {"outputTail", "tail " + all}}},
                               {"gateway", {{"ok", false}, {"message", "said " + all}}},
                               {"runningTerminals", json::Value::array()},
                               {"ok", false},
                               {"diagnoses", json::Value::array()}}};
  const DriverRun built =
      home.run({build({{"diagnoses", json::Value::array()}, {"verify", verify}})});
  const json::Value report = built.answer(1)["value"];
  ASSERT_TRUE(report.is_object()) << json::dump(built.answer(1));
  const std::string markdown = report["markdown"];
  EXPECT_THAT(markdown, ::testing::HasSubstr(
                            "- cli output (redacted): tail [REDACTED] [REDACTED] [REDACTED]\n"));
  EXPECT_THAT(markdown,
              ::testing::HasSubstr(
                  "- gateway message (redacted): said [REDACTED] [REDACTED] [REDACTED]\n"));

  // A separate run that receives no report records, only the text to save, so the key must be
  // recognised from the machine again.
  const DriverRun saved = home.run({save(home.path("report.md"), "# r\npasted " + own + "\n")});
  ASSERT_EQ(saved.answer(1)["ok"], true) << json::dump(saved.answer(1));
  EXPECT_EQ(read_file(home.path("report.md")), "# r\npasted [REDACTED]\n");
  // Searches the entire report, not just the two lines checked above.
  for (const std::string& secret : {own, stored, token}) {
    EXPECT_THAT(markdown, ::testing::Not(::testing::HasSubstr(secret)));
  }
}

TEST(BuildReport, UnreadableArgumentsAreRefusedWithTheReadersText) {
  DriverHome home;
  // The smallest record used here that is accepted. The fifth request sends it without
  // runningTerminals and the sixth sends it whole, so the fifth can fail only because of that key.
  const json::Value verify_result = {{"tool", "codex"},
                                     {"cli", {{"ok", true}}},
                                     {"runningTerminals", json::Value::array()},
                                     {"ok", true},
                                     {"diagnoses", json::Value::array()}};
  json::Value no_terminals = verify_result;
  no_terminals.erase("runningTerminals");
  const DriverRun run = home.run({
      build({{"snapshot", nullptr}}),
      build({{"diagnoses", json::Value::array()}, {"verify", json::Value::object()}}),
      build({{"diagnoses", json::Value::array()}, {"snapshot", {{"overall", "Pass"}}}}),
      build({{"diagnoses", {{{"ruleId", "A"}}}}}),
      build({{"diagnoses", json::Value::array()}, {"verify", {no_terminals}}}),
      build({{"diagnoses", json::Value::array()}, {"verify", {verify_result}}}),
  });
  // Unreadable arguments are answered with a plain string as the error, unlike the object with
  // code, message and params that a refused save gives.
  const std::string prefix = "invalid args `";
  EXPECT_EQ(run.answer(1)["error"], prefix +
                                        "diagnoses` for command `build_diagnostic_report`: command "
                                        "build_diagnostic_report missing required key diagnoses");
  EXPECT_EQ(run.answer(2)["error"],
            prefix +
                "verify` for command `build_diagnostic_report`: invalid type: map, expected a "
                "sequence");
  // Variant names are case-sensitive. This snapshot also lacks its other fields, yet the bad value
  // is what gets reported.
  EXPECT_EQ(run.answer(3)["error"],
            prefix +
                "snapshot` for command `build_diagnostic_report`: unknown variant `Pass`, "
                "expected one of `pass`, `warn`, `fail`, `skipped`");
  EXPECT_EQ(run.answer(4)["error"],
            prefix + "diagnoses` for command `build_diagnostic_report`: missing field `severity`");
  EXPECT_EQ(run.answer(5)["error"],
            prefix +
                "verify` for command `build_diagnostic_report`: missing field "
                "`runningTerminals`");
  EXPECT_EQ(run.answer(6)["ok"], true);
}

}  // namespace
}  // namespace qo::app
