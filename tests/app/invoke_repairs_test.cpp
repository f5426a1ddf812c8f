// The checks and repairs through the headless driver, as the page uses them: a check, the repair
// its fix offers, and the check again, each in a driver run of its own on one temporary machine.
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/driver_home.h"
#include "core/json_record.h"
#include "platform/registry.h"

namespace qo::app {
namespace {

using qo::testing::read_file;
using ::testing::Contains;
using testing::DriverHome;
using testing::DriverRun;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::request;
using testing::value_of;

// The key under the current user's root where the tests seed variables; the cleanup names the same
// place HKCU\Environment in its results.
const char kUserEnv[] = "Environment";

// Nothing in memory carries over between two calls, so a later check sees a repair only through
// what was stored under home.
json::Value check(const DriverHome& home, const std::string& id) {
  return value_of(home, "run_env_check", {{"id", id}});
}

// Plans and applies the PATH repair that the check result's first fix offers.
json::Value repair_path(const DriverHome& home, const json::Value& result) {
  // Only the first fix is read, so another fix placed ahead of the PATH repair fails the next
  // expectation. The helper returns a value, which rules out the ASSERT macros: after a mismatch
  // it still carries on.
  const json::Value& fix = result["fixes"][0];
  EXPECT_EQ(fix["kind"], "repair_path") << json::dump(result);
  const json::Value plan = value_of(home, "plan_path_repair", {{"dir", fix["dir"]}});
  EXPECT_EQ(plan["alreadyPresent"], false) << json::dump(plan);
  // The plan goes back whole and unedited, the way a confirmed preview does.
  return value_of(home, "apply_path_repair", {{"plan", plan}});
}

// Opens a store on the registry file inside the temporary home, so a test can seed values before a
// driver run and read back afterwards what the run left.
platform::JsonRegistryStore registry_of(const DriverHome& home) {
  return platform::JsonRegistryStore(home.path("registry.json"));
}

TEST(InvokeRepairs, AVariableOfTheProcessAloneIsNeitherMachineWideNorAnAdminDeletion) {
  DriverHome home;
  // The variable is put only in the driver's environment and not in the registry file, so the
  // process is the one source that can be reported.
  home.extra_env = {"OPENAI_API_KEY=sk-process-only-123456"};
  const json::Value result = check(home, "env_vars");
  EXPECT_EQ(result["code"], "env_vars.conflicts");
  EXPECT_THAT(result["details"], ElementsAre("OPENAI_API_KEY \u2190 process"));

  const json::Value plan = value_of(home, "plan_env_cleanup", {{"names", {"OPENAI_API_KEY"}}});
  EXPECT_EQ(plan["requiresAdmin"], false) << json::dump(plan);
  // Stops the test here when the plan is empty, before the item is indexed.
  ASSERT_EQ(plan["items"].size(), 1u) << json::dump(plan);
  EXPECT_EQ(plan["items"][0]["source"]["kind"], "process");

  // A new session still takes the process's PATH as the machine's: the tools of the shell run.
  home.root.script("bin/node", "echo v20.11.1");
  EXPECT_EQ(check(home, "node")["code"], "node.ok");
}

TEST(InvokeRepairs, NodeFoundInAnInstallFolderIsFoundAgainAfterThePathRepair) {
  DriverHome home;
  // Only the scratch programs on the PATH, no PATHEXT: a bare Windows-like session.
  home.path_value = home.path("bin").string();
  // Points the per-user install root at the scratch folder, so local/Programs/nodejs is searched
  // as an install folder although it is not on the PATH.
  home.extra_env = {"LOCALAPPDATA=" + home.path("local").string()};
  const auto node_dir = home.path("local/Programs/nodejs");
  home.root.script("local/Programs/nodejs/node.exe", "echo v20.11.1");

  const json::Value before = check(home, "node");
  // Must hold before going on, because the repair takes its folder from this result's fix.
  ASSERT_EQ(before["code"], "node.not_on_path") << json::dump(before);
  EXPECT_EQ(before["params"]["dir"], node_dir.string());
  EXPECT_EQ(repair_path(home, before)["changed"], true);

  // home.path_value is still just the scratch bin folder, so node.ok can only come from the PATH
  // entry the repair stored.
  const json::Value after = check(home, "node");
  EXPECT_EQ(after["code"], "node.ok") << json::dump(after);
  EXPECT_EQ(after["params"]["path"], (node_dir / "node.exe").string());
}

TEST(InvokeRepairs, AToolInNpmsProgramFolderIsFoundAndThatFolderRepaired) {
  DriverHome home;
  const auto prefix = home.path("npm-global");
  home.root.script("bin/npm", "[ \"$1 $2\" = 'prefix -g' ] && echo '" + prefix.string() + "'");
  home.root.script("npm-global/bin/codex", "echo codex-cli 0.46.0");

  const json::Value before = check(home, "codex");
  ASSERT_EQ(before["code"], "tool.not_on_path") << json::dump(before);
  // npm prints the bare prefix, while the programs sit in its bin folder, and it is that folder
  // which has to reach the PATH.
  EXPECT_EQ(before["params"]["dir"], (prefix / "bin").string());
  EXPECT_EQ(repair_path(home, before)["changed"], true);

  const json::Value after = check(home, "codex");
  EXPECT_EQ(after["code"], "tool.ok") << json::dump(after);
  // The version is cut out of the full output "codex-cli 0.46.0".
  EXPECT_EQ(after["params"]["version"], "0.46.0");
}

// GoogleTest builds a new fixture for each test, so every test starts with its own home and no
// profile left by another.
class ProfileCleanup : public ::testing::Test {
 protected:
  // Replaces the whole file, which lets a test simulate an edit made between preview and apply.
  void write_profile(const std::string& text) const {
    home.root.write("Documents/PowerShell/profile.ps1", text);
  }
  std::string profile() const { return read_file(home.path("Documents/PowerShell/profile.ps1")); }

  DriverHome home;
  // Holds no line break; callers add it, which keeps the line numbers in the expectations easy to
  // count.
  const std::string setting = "$env:OPENAI_API_KEY = 'sk-profile-123456'";
};

TEST_F(ProfileCleanup, ALineThatMovedAfterThePreviewIsNotReportedAsRemoved) {
  write_profile("# tools\n" + setting + "\n");
  const json::Value plan = value_of(home, "plan_env_cleanup", {{"names", {"OPENAI_API_KEY"}}});
  ASSERT_EQ(plan["items"].size(), 1u) << json::dump(plan);
  EXPECT_EQ(plan["items"][0]["source"]["location"], "~/Documents/PowerShell/profile.ps1:2");

  write_profile("# tools\n# more tools\n" + setting + "\n");
  const json::Value result = value_of(home, "apply_env_cleanup", {{"plan", plan}});
  EXPECT_THAT(result["removed"], ::testing::IsEmpty());
  EXPECT_THAT(result["failed"],
              ElementsAre("OPENAI_API_KEY \u2190 ~/Documents/PowerShell/profile.ps1:2: line "
                          "changed since the preview"));
  EXPECT_EQ(profile(), "# tools\n# more tools\n" + setting + "\n");

  // Really gone from the file: then, and only then, already removed.
  write_profile("# tools\n");
  const json::Value gone = value_of(home, "apply_env_cleanup", {{"plan", plan}});
  EXPECT_THAT(gone["removed"],
              ElementsAre("OPENAI_API_KEY \u2190 ~/Documents/PowerShell/profile.ps1:2 (already "
                          "removed)"));
}

TEST_F(ProfileCleanup, ATamperedPlanIsRefusedAndTouchesNothing) {
  write_profile(setting + "\n");
  ASSERT_TRUE(registry_of(home)
                  .write_value(platform::RegistryRoot::CurrentUser, kUserEnv, "OPENAI_API_KEY",
                               platform::RegistryValue::string("sk-user-123456"))
                  .ok());
  const json::Value plan = value_of(home, "plan_env_cleanup", {{"names", {"OPENAI_API_KEY"}}});
  // The changes below take items[0] for the registry value and items[1] for the profile line, so
  // both must be present.
  ASSERT_EQ(plan["items"].size(), 2u) << json::dump(plan);

  // Works on a copy, so each variant differs from the genuine plan in a single field.
  const auto tampered = [&](auto change) {
    json::Value sent = plan;
    change(sent["items"]);
    return sent;
  };
  // In turn: a file that is not the profile, another registry key, an action meant for a file line
  // on a registry value, and a different variable name.
  const std::vector<json::Value> plans{
      tampered([](json::Value& items) { items[1]["source"]["location"] = "~/notes.txt:1"; }),
      tampered([](json::Value& items) { items[0]["source"]["location"] = "HKCU\\Other"; }),
      tampered([](json::Value& items) { items[0]["action"] = "comment_out_rc_line"; }),
      tampered([](json::Value& items) { items[0]["name"] = "PATH"; }),
  };
  for (const json::Value& sent : plans) {
    // Uses run instead of value_of because the refusal itself is what gets inspected.
    const DriverRun run = home.run({request("apply_env_cleanup", {{"plan", sent}})});
    const json::Value answer = run.answer(1);
    EXPECT_EQ(answer["ok"], false) << json::dump(sent);
    EXPECT_EQ(answer["error"]["code"], "invalid_input") << json::dump(answer);
  }
  // Each plan still held one untouched, valid item. Finding both sources intact shows that a bad
  // item refuses the whole plan before anything is applied.
  EXPECT_EQ(profile(), setting + "\n");
  EXPECT_TRUE(registry_of(home)
                  .read_value(platform::RegistryRoot::CurrentUser, kUserEnv, "OPENAI_API_KEY")
                  ->has_value());
}

TEST(InvokeRepairs, AnInvalidNameInTheWatchedListDoesNotBlockTheOthers) {
  DriverHome home;
  // The hyphen makes the first name invalid as a plain variable name; it comes first so that
  // stopping at it would lose the second.
  home.root.write(".config/com.quorvalent.onboarding/app-config.json",
                  R"({"envVarsToInspect": ["MY-TOOL_API_KEY", "OPENAI_API_KEY"]})");
  auto registry = registry_of(home);
  for (const char* name : {"MY-TOOL_API_KEY", "OPENAI_API_KEY"}) {
    ASSERT_TRUE(registry
                    .write_value(platform::RegistryRoot::CurrentUser, kUserEnv, name,
                                 platform::RegistryValue::string("sk-value-123456"))
                    .ok());
  }
  const json::Value result = check(home, "env_vars");
  EXPECT_EQ(result["params"]["names"], "MY-TOOL_API_KEY, OPENAI_API_KEY");
  // Both names are reported as found, but the fix offers only the one that can be cleaned.
  EXPECT_EQ(json::dump(result["fixes"][0]),
            R"({"kind":"clean_env_vars","names":["OPENAI_API_KEY"]})");
  EXPECT_THAT(result["details"], Contains(HasSubstr("MY-TOOL_API_KEY: not a plain variable name")));

  // Asking for the invalid name anyway leaves it out of the plan and does not fail the request.
  const json::Value plan =
      value_of(home, "plan_env_cleanup", {{"names", {"MY-TOOL_API_KEY", "OPENAI_API_KEY"}}});
  ASSERT_EQ(plan["items"].size(), 1u) << json::dump(plan);
  EXPECT_EQ(plan["items"][0]["name"], "OPENAI_API_KEY");
  const json::Value applied = value_of(home, "apply_env_cleanup", {{"plan", plan}});
  EXPECT_THAT(applied["removed"], ElementsAre("OPENAI_API_KEY \u2190 HKCU\\Environment"));
}

TEST(InvokeRepairs, PlansWithRepeatedKeysAreRefused) {
  DriverHome home;
  // A well-formed item, so that the repeated "items" key is the only thing wrong with the first
  // request.
  const std::string item =
      R"({"name":"OPENAI_API_KEY","source":{"kind":"process","location":"process"},)"
      R"("value":"x","line":null,"action":"none","displayCommand":""})";
  // Both "name" entries carry the same value: a repeat is refused even when the two agree.
  const std::string repeated_item =
      R"({"name":"OPENAI_API_KEY","name":"OPENAI_API_KEY","source":{"kind":"process",)"
      R"("location":"process"},"value":"x","line":null,"action":"none","displayCommand":""})";
  // The requests are spelled out as text so that the repeated keys reach the driver. In the first,
  // one "items" is empty and the other is not, so silently choosing either would change what the
  // plan means.
  const DriverRun run = home.run({
      R"({"id":1,"cmd":"apply_env_cleanup","args":{"plan":{"platform":"windows","items":[],"items":[)" +
          item + R"(],"requiresAdmin":false}}})",
      R"({"id":2,"cmd":"apply_env_cleanup","args":{"plan":{"platform":"windows","items":[)" +
          repeated_item + R"(],"requiresAdmin":false}}})",
      R"({"id":3,"cmd":"apply_path_repair","args":{"plan":{"dir":"/tmp","dir":"/","platform":"windows",)"
      R"("location":"HKCU\\Environment\\Path","displayCommand":"x","alreadyPresent":false,)"
      R"("createsBackup":false}}})",
  });
  // The error here is a plain string, unlike the object with a code that a readable but tampered
  // plan gets.
  EXPECT_EQ(
      json::dump(run.answer(1)),
      R"({"id":1,"ok":false,"error":"invalid args `plan` for command `apply_env_cleanup`: duplicate field `items`"})");
  EXPECT_EQ(
      json::dump(run.answer(2)),
      R"({"id":2,"ok":false,"error":"invalid args `plan` for command `apply_env_cleanup`: duplicate field `name`"})");
  EXPECT_EQ(
      json::dump(run.answer(3)),
      R"({"id":3,"ok":false,"error":"invalid args `plan` for command `apply_path_repair`: duplicate field `dir`"})");
}

TEST(InvokeRepairs, OpenRequestsRunOneAtATimeInTheOrderSent) {
  DriverHome home;
  // Each opener appends its number when it finishes, so the file shows the order of completion.
  const std::string record = home.path("opened").string();
  // The earlier a request, the longer its opener takes: requests run side by side would finish,
  // and record themselves, in reverse.
  home.root.script("bin/xdg-open",
                   "case \"$1\" in https:*) n=${1##*/} ;; *) n=5 ;; esac\n"
                   "sleep 0.$((10 - n)); echo \"$n\" >> '" +
                       record + "'");
  // The script takes the number after the last slash and sleeps 0.(10 - n) seconds: 0.9 for
  // request 1, 0.1 for request 9. Numbers must stay within 1 to 9, since 10 would give 0.0 and
  // break the falling delays.
  std::vector<std::string> requests;
  for (int n = 1; n <= 9; ++n) {
    // The fifth opens a system page: both commands wait in the same line.
    requests.push_back(
        n == 5 ? json::dump({{"id", n},
                             {"cmd", "open_system_uri"},
                             {"args", {{"uri", "windows_region_settings"}}}})
               : json::dump({{"id", n},
                             {"cmd", "open_external"},
                             {"args", {{"url", "https://example.com/" + std::to_string(n)}}}}));
  }
  // All nine go into one driver run, as separate runs could not overlap. One at a time, the delays
  // add up to at least 4.5 seconds.
  const DriverRun run = home.run(requests);
  for (int n = 1; n <= 9; ++n) EXPECT_EQ(run.answer(n)["ok"], true) << n;
  // Comparing the whole file also catches an opener that never ran or ran twice.
  EXPECT_EQ(read_file(record), "1\n2\n3\n4\n5\n6\n7\n8\n9\n");
}

}  // namespace
}  // namespace qo::app
