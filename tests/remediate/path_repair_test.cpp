/*
 * Exercises the two-step repair of the user PATH kept in the registry: planning checks a folder
 * and describes the edit, and applying carries it out only while the registry still matches that
 * plan. The registry is a JSON file in a scratch folder, and a fake powershell.exe logs each
 * script it gets, which is how broadcasts are counted. Tests seed Path values, plan, sometimes
 * change the state before applying, then compare the stored value, log lines and broadcast count.
 * The last test covers the string rules for comparing and appending entries.
 */
#include "remediate/path_repair.h"

#include <gtest/gtest.h>

#include "core/json_record.h"
#include "remediate/remediate_fixture.h"

namespace qo::remediate {
namespace {

using platform::RegistryRoot;
using platform::RegistryValue;
using platform::RegistryValueType;
using test::write_bytes;
namespace fs = std::filesystem;

// Each test starts with tools_ existing but listed nowhere, machine_bin_ as the sole machine
// entry, no user Path value and a PowerShell whose broadcast succeeds.
class PathRepairTest : public test::RemediateFixture {
 protected:
  void SetUp() override {
    // Has to come first: it sets root_ and creates registry_, which the lines below use.
    RemediateFixture::SetUp();
    tools_ = root_ / "Tools";
    fs::create_directories(tools_);
    machine_bin_ = root_ / "machine-bin";
    fs::create_directories(machine_bin_);
    seed(RegistryRoot::LocalMachine, platform::kMachineEnvironmentKey, "Path",
         RegistryValue::expand_string(machine_bin_.string()));
    install_fake_powershell(0);
  }

  PathRepairContext ctx() { return {rt_, runner_, *registry_, *platform::host_files(), *env_}; }

  void seed_user_path(const RegistryValue& value) {
    seed(RegistryRoot::CurrentUser, platform::kUserEnvironmentKey, "Path", value);
  }

  // A failed read and a missing value both give nullopt, so comparing with an expected value fails
  // in either case.
  std::optional<RegistryValue> user_path() {
    auto value = registry_->read_value(RegistryRoot::CurrentUser, "Environment", "Path");
    return value.ok() ? *value : std::nullopt;
  }

  // Uses EXPECT because gtest's ASSERT macros need a void function; after a failed plan the test
  // goes on with an empty one.
  PathRepairPlan plan(std::string dir) {
    auto planned = run(plan_path_repair(ctx(), std::move(dir)));
    EXPECT_TRUE(planned.ok()) << planned.error().message();
    return planned.ok() ? *planned : PathRepairPlan{};
  }

  // Counts lines in the fake's log, so it equals the number of calls only while each script is a
  // single line. Without a log file it is 0.
  std::size_t broadcasts() { return recorded_scripts().size(); }

  fs::path tools_;
  fs::path machine_bin_;
};

TEST_F(PathRepairTest, AppendsTheFolderOnceAsExpandableString) {
  // A plain string with an unexpanded variable and a trailing separator: the repair must change
  // the type to expandable, leave %USERPROFILE% as written and not double the ":".
  seed_user_path(RegistryValue::string("%USERPROFILE%/bin:/opt/a:"));
  PathRepairPlan p = plan("  " + tools_.string() + "  ");
  const std::string new_value = "%USERPROFILE%/bin:/opt/a:" + tools_.string();
  EXPECT_EQ(json::dump(json::write(p)),
            json::dump(json::Value{
                {"dir", tools_.string()},
                {"platform", "windows"},
                {"location", "HKCU\\Environment\\Path"},
                {"displayCommand",
                 "reg add \"HKCU\\Environment\" /v Path /t REG_EXPAND_SZ /d \"" + new_value + "\""},
                {"alreadyPresent", false},
                {"createsBackup", false},
            }));

  auto applied = run(apply_path_repair(ctx(), p));
  ASSERT_TRUE(applied.ok()) << applied.error().message();
  EXPECT_EQ(json::dump(json::write(*applied)),
            R"({"changed":true,"location":"HKCU\\Environment\\Path","backupPath":null})");
  EXPECT_EQ(user_path(), RegistryValue::expand_string(new_value));
  EXPECT_EQ(broadcasts(), 1u);
  EXPECT_EQ(log_lines_starting("PATH repair:"),
            std::vector<std::string>{"PATH repair: appended " + tools_.string() +
                                     " to HKCU\\Environment\\Path"});

  // Now present: planned as such and applied without writing or broadcasting.
  PathRepairPlan again = plan(tools_.string());
  EXPECT_TRUE(again.alreadyPresent);
  auto unchanged = run(apply_path_repair(ctx(), again));
  ASSERT_TRUE(unchanged.ok());
  EXPECT_FALSE(unchanged->changed);
  EXPECT_EQ(user_path(), RegistryValue::expand_string(new_value));
  // The script log accumulates over the test, so a count still at 1 means the second apply sent
  // nothing.
  EXPECT_EQ(broadcasts(), 1u);
}

// With no user value the result has no leading separator, and the machine entries are not copied
// into it.
TEST_F(PathRepairTest, NoPathValueGivesTheFolderAlone) {
  PathRepairPlan p = plan(tools_.string());
  EXPECT_FALSE(p.alreadyPresent);
  auto applied = run(apply_path_repair(ctx(), p));
  ASSERT_TRUE(applied.ok());
  EXPECT_TRUE(applied->changed);
  EXPECT_EQ(user_path(), RegistryValue::expand_string(tools_.string()));
}

// The registry write decides the outcome: both applies report success and a change, although
// neither broadcast gets through.
TEST_F(PathRepairTest, FailedBroadcastIsOnlyLogged) {
  const fs::path second = root_ / "Second";
  fs::create_directories(second);
  // No PowerShell at all, then one whose broadcast fails.
  env_->set("PATH", std::string(kSystemPath));
  PathRepairPlan p = plan(tools_.string());
  auto applied = run(apply_path_repair(ctx(), p));
  ASSERT_TRUE(applied.ok()) << applied.error().message();
  EXPECT_TRUE(applied->changed);
  install_fake_powershell(0, /*broadcast_exit=*/3);
  // This plan is made after the first apply has written, so it extends the new value and is not
  // refused as out of date.
  applied = run(apply_path_repair(ctx(), plan(second.string())));
  ASSERT_TRUE(applied.ok()) << applied.error().message();
  EXPECT_TRUE(applied->changed);

  EXPECT_EQ(user_path(), RegistryValue::expand_string(tools_.string() + ":" + second.string()));
  // The fake prints its error with two blanks on either side; the logged line holds it trimmed.
  EXPECT_EQ(log_lines_starting("WM_SETTINGCHANGE"),
            (std::vector<std::string>{
                "WM_SETTINGCHANGE broadcast failed: command `powershell.exe` not found",
                "WM_SETTINGCHANGE broadcast exited with Some(3): Add-Type: access denied",
            }));
  EXPECT_EQ(log_lines_starting("PATH repair:").size(), 2u);
}

TEST_F(PathRepairTest, RegistryThatCannotBeOpenedOrWrittenFailsTheRepair) {
  PathRepairPlan p = plan(tools_.string());
  // The file is spoiled only after planning, so the failure arises in the apply step.
  write_bytes(registry_file_, "not a registry");
  auto applied = run(apply_path_repair(ctx(), p));
  ASSERT_FALSE(applied.ok());
  // The store's own error: an unreadable store is not an empty Path.
  EXPECT_EQ(applied.error().code(), "io");
  EXPECT_TRUE(applied.error().message().starts_with("io error: the registry file "))
      << applied.error().message();
  // Unchanged bytes show that the failed apply did not replace the store with a fresh one holding
  // just the new entry.
  EXPECT_EQ(test::read_bytes(registry_file_), "not a registry");
  EXPECT_EQ(broadcasts(), 0u);
  EXPECT_TRUE(log_lines_starting("PATH repair:").empty());

  // A store without a file cannot keep a value; calling write_user_path directly reaches the write
  // error without a plan.
  platform::JsonRegistryStore nowhere(std::nullopt);
  Status written = write_user_path(nowhere, "/opt/a");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().message(),
            "cannot write HKCU\\Environment\\Path: no folder to keep the registry in");
}

TEST_F(PathRepairTest, RecognisesTheFolderInEitherHiveInAnySpelling) {
  // The entry has blanks around it, quotes and a trailing slash. For a folder /x/Tools, both the
  // entry ` "/x/Tools/" ` and the folder itself compare as /x/tools.
  seed_user_path(RegistryValue::expand_string("/usr/bin: \"" + tools_.string() + "/\" "));
  EXPECT_TRUE(plan(tools_.string()).alreadyPresent);
  // Only on the machine PATH, written with a different ASCII case.
  std::string upper = machine_bin_.string();
  // The cast matters where char is signed: std::toupper is undefined for negative values other
  // than EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  seed(RegistryRoot::LocalMachine, platform::kMachineEnvironmentKey, "Path",
       RegistryValue::expand_string("/usr/bin:" + upper));
  PathRepairPlan p = plan(machine_bin_.string());
  EXPECT_TRUE(p.alreadyPresent);
  // The command still shows what the value would become.
  EXPECT_EQ(p.displayCommand,
            "reg add \"HKCU\\Environment\" /v Path /t REG_EXPAND_SZ /d \"/usr/bin: \"" +
                tools_.string() + "/\" :" + machine_bin_.string() + "\"");
}

TEST_F(PathRepairTest, RefusesFoldersItCannotAdd) {
  write_bytes(root_ / "a-file", "x");
  // Both folders exist, so their refusal must come from the character in the name. A ":" would
  // split the folder into two entries when the value is read back.
  fs::create_directories(root_ / "with:colon");
  fs::create_directories(root_ / "with\"quote");
  struct Case {
    std::string dir;
    std::string message;
  };
  // The NUL case gives its length, 1 for the NUL plus 7 for "/hidden", because a string built from
  // the pointer alone would end at once. None of the control-character paths exists, yet the
  // message names the characters, so that check precedes the one for existence.
  for (const Case& c : std::vector<Case>{
           {"", "invalid input: directory is empty"},
           {" \t ", "invalid input: directory is empty"},
           {"relative/dir", "invalid input: directory must be an absolute path"},
           {(root_ / "missing").string(),
            "invalid input: directory does not exist: " + (root_ / "missing").string()},
           {" " + (root_ / "a-file").string(),
            "invalid input: directory does not exist: " + (root_ / "a-file").string()},
           {(root_ / "with:colon").string(),
            "invalid input: directory must not contain \":\" or a double quote"},
           {(root_ / "with\"quote").string(),
            "invalid input: directory must not contain \":\" or a double quote"},
           // The part before the NUL or the line break exists.
           {root_.string() + std::string("\0/hidden", 8),
            "invalid input: directory must not contain control characters"},
           {root_.string() + "\n/hidden",
            "invalid input: directory must not contain control characters"},
           {root_.string() + "/\x1b[2J",
            "invalid input: directory must not contain control characters"},
       }) {
    // Calls the planner directly, since the plan() helper would record the expected refusal as a
    // test failure.
    auto planned = run(plan_path_repair(ctx(), c.dir));
    ASSERT_FALSE(planned.ok()) << c.dir;
    EXPECT_EQ(planned.error().message(), c.message);
  }
}

TEST_F(PathRepairTest, PathChangedAfterThePlanIsRefusedWithNothingWritten) {
  seed_user_path(RegistryValue::expand_string("/opt/a"));
  PathRepairPlan p = plan(tools_.string());
  seed_user_path(RegistryValue::expand_string("/opt/a:/opt/b"));
  // The plan was made from "/opt/a"; writing its value now would drop "/opt/b".
  auto applied = run(apply_path_repair(ctx(), p));
  ASSERT_FALSE(applied.ok());
  EXPECT_EQ(applied.error().message(),
            "invalid input: PATH repair plan does not match the current machine state");
  EXPECT_EQ(user_path(), RegistryValue::expand_string("/opt/a:/opt/b"));
  EXPECT_EQ(broadcasts(), 0u);

  // A plan whose shown command was edited is refused the same way.
  PathRepairPlan edited = plan(tools_.string());
  // This plan is fresh, so the edited text is its one difference from the current state, which
  // shows that the command takes part in the match.
  edited.displayCommand += " & calc";
  EXPECT_FALSE(run(apply_path_repair(ctx(), edited)).ok());
  EXPECT_EQ(user_path(), RegistryValue::expand_string("/opt/a:/opt/b"));
}

TEST_F(PathRepairTest, ConcurrentRepairsNeverLoseAnEdit) {
  seed_user_path(RegistryValue::expand_string("/opt/a"));
  const fs::path other = root_ / "Other";
  fs::create_directories(other);
  // Both plans are made before either apply starts, so each would turn "/opt/a" into "/opt/a" plus
  // its own folder.
  PathRepairPlan first = plan(tools_.string());
  PathRepairPlan second = plan(other.string());

  auto fa = boost::asio::co_spawn(rt_.executor(), apply_path_repair(ctx(), first),
                                  boost::asio::use_future);
  auto fb = boost::asio::co_spawn(rt_.executor(), apply_path_repair(ctx(), second),
                                  boost::asio::use_future);
  const Result<PathRepairResult> a = fa.get();
  const Result<PathRepairResult> b = fb.get();
  // Both plans extended the same value: exactly one is written, the other refused.
  ASSERT_NE(a.ok(), b.ok());
  const std::string written = a.ok() ? tools_.string() : other.string();
  EXPECT_EQ(user_path(), RegistryValue::expand_string("/opt/a:" + written));
}

TEST(PathEntries, ComparisonAndAppendRules) {
  // Blanks, quotes and the trailing separator go, backslashes become slashes and letters become
  // lower case.
  EXPECT_EQ(normalize_path_entry("  \"C:\\Tools\\\"  "), "c:/tools");
  EXPECT_EQ(normalize_path_entry("/Opt/Node///"), "/opt/node");
  EXPECT_TRUE(path_contains_dir("/usr/bin:/OPT/Tools/", "/opt/tools"));
  // A folder that comes down to nothing counts as present, so there is nothing to append for it.
  EXPECT_TRUE(path_contains_dir("/usr/bin", "  \"\" "));
  // Whole entries are compared, so "/opt/toolsx" does not match by its prefix, and the empty entry
  // between the colons matches nothing.
  EXPECT_FALSE(path_contains_dir("/usr/bin::/opt/toolsx", "/opt/tools"));
  // The root folder is a folder of its own, present only where it is listed.
  EXPECT_EQ(normalize_path_entry("//"), "/");
  // Were "/" stripped down to an empty string, the rule for blank folders above would report it as
  // present in every value.
  EXPECT_FALSE(path_contains_dir("/usr/bin:/opt/tools", "/"));
  EXPECT_TRUE(path_contains_dir("/usr/bin://", "/"));
  // Trailing separators are all dropped before one is added, and a value made only of separators
  // is treated as empty, so ":" plus "/b" gives "/b" and not ":/b".
  EXPECT_EQ(append_path_entry("/a:::", "/b"), "/a:/b");
  EXPECT_EQ(append_path_entry(":", "/b"), "/b");
  EXPECT_EQ(append_path_entry("", "/b"), "/b");
}

}  // namespace
}  // namespace qo::remediate
