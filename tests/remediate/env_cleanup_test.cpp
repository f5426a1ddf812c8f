#include "remediate/env_cleanup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "core/json_record.h"
#include "remediate/remediate_fixture.h"

namespace qo::remediate {
namespace {

using platform::RegistryRoot;
using platform::RegistryValue;
using test::read_bytes;
using test::write_bytes;
namespace fs = std::filesystem;

constexpr std::string_view kMachineKey = platform::kMachineEnvironmentKey;
constexpr const char* kHklm =
    "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

const std::string kProfileA =
    "# my settings\r\n"
    "$env:OPENAI_API_KEY = \"sk-profile-abcdefgh\"\r\n"
    "Set-Alias ll Get-ChildItem\r\n";
const std::string kProfileB =
    "Import-Module posh-git\n"
    "[Environment]::SetEnvironmentVariable('OPENAI_API_KEY', 'x', 'User')\n"
    "Write-Host ready";

class EnvCleanupTest : public test::RemediateFixture {
 protected:
  void SetUp() override {
    RemediateFixture::SetUp();
    config_.envVarsToInspect = {"OPENAI_API_KEY", "OPENAI_BASE_URL", "ANTHROPIC_AUTH_TOKEN",
                                "HTTP_PROXY"};
    profile_a_ = home_ / "Documents" / "PowerShell" / "Microsoft.PowerShell_profile.ps1";
    profile_b_ = home_ / "Documents" / "WindowsPowerShell" / "profile.ps1";
    // An empty machine key of its own, so the host's fallback to the program's environment
    // does not apply.
    seed(RegistryRoot::LocalMachine, kMachineKey, "ComSpec", RegistryValue::string("cmd.exe"));
  }

  // HKCU, HKLM, one line in each of two profiles; OPENAI_BASE_URL only in the program's
  // environment.
  void seed_everywhere() {
    seed(RegistryRoot::CurrentUser, "Environment", "OPENAI_API_KEY",
         RegistryValue::string("sk-user-0123456789"));
    seed(RegistryRoot::LocalMachine, kMachineKey, "OPENAI_API_KEY",
         RegistryValue::string("sk-machine-0123456789"));
    write_bytes(profile_a_, kProfileA);
    write_bytes(profile_b_, kProfileB);
    env_->set("OPENAI_API_KEY", "sk-process-0123456789");
    env_->set("OPENAI_BASE_URL", "https://gateway.example/v1");
  }

  EnvCleanupContext ctx() {
    return {rt_, runner_, config_, *registry_, *folders_, *files_, *env_, *platform::host_clock()};
  }

  EnvCleanupPlan plan(std::vector<std::string> names) {
    auto planned = run(plan_env_cleanup(ctx(), std::move(names)));
    EXPECT_TRUE(planned.ok()) << planned.error().message();
    return planned.ok() ? *planned : EnvCleanupPlan{};
  }

  EnvCleanupResult apply(EnvCleanupPlan sent) {
    auto applied = run(apply_env_cleanup(ctx(), std::move(sent)));
    EXPECT_TRUE(applied.ok()) << applied.error().message();
    return applied.ok() ? *applied : EnvCleanupResult{};
  }

  std::optional<RegistryValue> registry_value(RegistryRoot root, std::string_view key,
                                              std::string_view name) {
    auto value = registry_->read_value(root, key, name);
    return value.ok() ? *value : std::nullopt;
  }

  config::AppConfig config_;
  std::shared_ptr<platform::Files> files_ = platform::host_files();
  fs::path profile_a_;
  fs::path profile_b_;
};

TEST_F(EnvCleanupTest, PlanListsEveryPlaceInOrderWithExactCommands) {
  seed_everywhere();
  EnvCleanupPlan p = plan({"OPENAI_API_KEY", "OPENAI_BASE_URL", "HTTP_PROXY"});
  EXPECT_EQ(
      json::dump(json::write(p)),
      R"j({"platform":"windows","items":[)j"
      R"j({"name":"OPENAI_API_KEY","source":{"kind":"user_registry","location":"HKCU\\Environment"},"value":"sk-user-0123456789","line":null,"action":"delete_user_registry","displayCommand":"reg delete \"HKCU\\Environment\" /v OPENAI_API_KEY /f"},)j"
      R"j({"name":"OPENAI_API_KEY","source":{"kind":"machine_registry","location":"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment"},"value":"sk-machine-0123456789","line":null,"action":"delete_machine_registry","displayCommand":"reg delete \"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment\" /v OPENAI_API_KEY /f  (as administrator)"},)j"
      R"j({"name":"OPENAI_API_KEY","source":{"kind":"shell_rc","location":"~/Documents/PowerShell/Microsoft.PowerShell_profile.ps1:2"},"value":null,"line":"$env:OPENAI_API_KEY = \"sk-profile-abcdefgh\"","action":"comment_out_rc_line","displayCommand":"# comment out ~/Documents/PowerShell/Microsoft.PowerShell_profile.ps1:2 (backup first)"},)j"
      R"j({"name":"OPENAI_API_KEY","source":{"kind":"shell_rc","location":"~/Documents/WindowsPowerShell/profile.ps1:2"},"value":null,"line":"[Environment]::SetEnvironmentVariable('OPENAI_API_KEY', 'x', 'User')","action":"comment_out_rc_line","displayCommand":"# comment out ~/Documents/WindowsPowerShell/profile.ps1:2 (backup first)"},)j"
      R"j({"name":"OPENAI_BASE_URL","source":{"kind":"process","location":"process"},"value":"https://gateway.example/v1","line":null,"action":"none","displayCommand":""})j"
      R"j(],"requiresAdmin":true})j");
}

TEST_F(EnvCleanupTest, RequestedSpellingIsKeptAndRegistrySpellingIgnored) {
  seed(RegistryRoot::CurrentUser, "Environment", "OpenAI_Api_Key", RegistryValue::string("k"));
  EXPECT_EQ(
      filter_removable_names({" openai_api_key ", "HTTP_PROXY", "OTHER_API_KEY", ""}, config_),
      std::vector<std::string>{"openai_api_key"});
  EnvCleanupPlan p = plan({" openai_api_key ", "HTTP_PROXY"});
  ASSERT_EQ(p.items.size(), 1u);
  EXPECT_EQ(p.items[0].name, "openai_api_key");
  EXPECT_EQ(p.items[0].value, "k");
  EXPECT_EQ(p.items[0].displayCommand, "reg delete \"HKCU\\Environment\" /v openai_api_key /f");
  EXPECT_FALSE(p.requiresAdmin);
}

TEST_F(EnvCleanupTest, PlanRefusesNamesItCannotRemove) {
  config_.envVarsToInspect.push_back("BAD-NAME_API_KEY");
  struct Case {
    std::vector<std::string> names;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {{"HTTP_PROXY"}, "invalid input: no removable variable names given"},
           {{"  ", ""}, "invalid input: no removable variable names given"},
           {{"SOME_API_KEY"}, "invalid input: no removable variable names given"},
           {{"bad-name_api_key"}, "invalid input: no removable variable names given"},
       }) {
    auto planned = run(plan_env_cleanup(ctx(), c.names));
    ASSERT_FALSE(planned.ok());
    EXPECT_EQ(planned.error().message(), c.message);
  }
  // A name that cannot be removed is left out; the others are still planned.
  for (const char* name : {"OPENAI_API_KEY", "BAD-NAME_API_KEY"}) {
    seed(RegistryRoot::CurrentUser, "Environment", name, RegistryValue::string("k"));
  }
  auto planned = run(plan_env_cleanup(ctx(), {"bad-name_api_key", "OPENAI_API_KEY"}));
  ASSERT_TRUE(planned.ok()) << planned.error().message();
  ASSERT_EQ(planned->items.size(), 1u);
  EXPECT_EQ(planned->items[0].name, "OPENAI_API_KEY");
}

TEST_F(EnvCleanupTest, ApplyRemovesWhatItCanAndReportsTheRest) {
  seed_everywhere();
  EnvCleanupPlan p = plan({"OPENAI_API_KEY", "OPENAI_BASE_URL"});
  EnvCleanupResult r = apply(p);

  EXPECT_EQ(r.removed,
            (std::vector<std::string>{
                "OPENAI_API_KEY \u2190 HKCU\\Environment",
                "OPENAI_API_KEY \u2190 ~/Documents/PowerShell/Microsoft.PowerShell_profile.ps1:2",
                "OPENAI_API_KEY \u2190 ~/Documents/WindowsPowerShell/profile.ps1:2",
            }));
  EXPECT_EQ(
      r.failed,
      (std::vector<std::string>{
          std::string("OPENAI_API_KEY \u2190 ") + kHklm + ": command `powershell.exe` not found",
          "OPENAI_BASE_URL \u2190 process: not supported on this platform: set only in this "
          "process; restart the launcher instead",
      }));

  // Only the two lines changed; line ends (and a missing last one) kept.
  EXPECT_EQ(read_bytes(profile_a_),
            "# my settings\r\n"
            "# removed by Quorvalent Onboarding: $env:OPENAI_API_KEY = \"sk-profile-abcdefgh\"\r\n"
            "Set-Alias ll Get-ChildItem\r\n");
  EXPECT_EQ(read_bytes(profile_b_),
            "Import-Module posh-git\n"
            "# removed by Quorvalent Onboarding: [Environment]::SetEnvironmentVariable("
            "'OPENAI_API_KEY', 'x', 'User')\n"
            "Write-Host ready");
  ASSERT_EQ(r.backups.size(), 2u);
  EXPECT_EQ(fs::path(r.backups[0]).parent_path(), profile_a_.parent_path());
  EXPECT_EQ(read_bytes(r.backups[0]), kProfileA);
  EXPECT_EQ(read_bytes(r.backups[1]), kProfileB);

  EXPECT_FALSE(registry_value(RegistryRoot::CurrentUser, "Environment", "OPENAI_API_KEY"));
  EXPECT_TRUE(registry_value(RegistryRoot::LocalMachine, kMachineKey, "OPENAI_API_KEY"));

  // One broadcast for the registry change; it cannot run here and is only logged.
  EXPECT_EQ(log_lines_starting("WM_SETTINGCHANGE"),
            std::vector<std::string>{
                "WM_SETTINGCHANGE broadcast failed: command `powershell.exe` not found"});
  EXPECT_EQ(log_lines_starting("env cleanup: removed").size(), 3u);
}

// A plan only reads: what an edit killed before its rename left beside a profile stays until that
// profile is written again, which takes it away first.
TEST_F(EnvCleanupTest, APlanOnlyReadsAndTheEditTakesAwayWhatAKilledEditLeft) {
  seed_everywhere();
  const fs::path left = profile_a_.parent_path() / ".Microsoft.PowerShell_profile.ps1.tmp-abc123";
  write_bytes(left, "$env:OPENAI_API_KEY = \"sk-profile-abcdefgh\"\r\n");
  const EnvCleanupPlan p = plan({"OPENAI_API_KEY"});
  EXPECT_TRUE(fs::exists(left));
  apply(p);
  EXPECT_FALSE(fs::exists(left));
}

TEST_F(EnvCleanupTest, ElevatedDeletionAndBroadcastRunThroughPowerShell) {
  seed_everywhere();
  install_fake_powershell(/*elevated_exit=*/1);
  EnvCleanupResult r = apply(plan({"OPENAI_API_KEY"}));

  EXPECT_EQ(r.failed, std::vector<std::string>{
                          std::string("OPENAI_API_KEY \u2190 ") + kHklm +
                          ": command `reg.exe` failed with exit code Some(1): The operation was "
                          "canceled by the user."});
  EXPECT_EQ(r.removed.size(), 3u);
  EXPECT_EQ(kBroadcastScript.size(), 457u);
  EXPECT_EQ(recorded_scripts(),
            (std::vector<std::string>{
                "$p = Start-Process -FilePath reg.exe -ArgumentList @('delete','HKLM\\SYSTEM\\"
                "CurrentControlSet\\Control\\Session Manager\\Environment','/v','OPENAI_API_KEY',"
                "'/f') -Verb RunAs -Wait -PassThru; exit $p.ExitCode",
                std::string(kBroadcastScript),
            }));
  EXPECT_TRUE(log_lines_starting("WM_SETTINGCHANGE").empty());
}

TEST_F(EnvCleanupTest, OnlyProfileEditsBroadcastNothing) {
  write_bytes(profile_a_, kProfileA);
  install_fake_powershell(0);
  EnvCleanupResult r = apply(plan({"OPENAI_API_KEY"}));
  EXPECT_EQ(r.removed.size(), 1u);
  EXPECT_TRUE(r.failed.empty());
  EXPECT_TRUE(recorded_scripts().empty());
}

TEST_F(EnvCleanupTest, ChangedOrVanishedValuesAreHandledPerItem) {
  seed_everywhere();
  EnvCleanupPlan p = plan({"OPENAI_API_KEY"});
  seed(RegistryRoot::CurrentUser, "Environment", "OPENAI_API_KEY",
       RegistryValue::string("sk-user-changed-elsewhere"));
  ASSERT_TRUE(
      registry_->delete_value(RegistryRoot::LocalMachine, kMachineKey, "OPENAI_API_KEY").ok());
  write_bytes(profile_b_, "Import-Module posh-git\n$env:OPENAI_API_KEY = 'edited'\n");

  EnvCleanupResult r = apply(p);
  EXPECT_EQ(r.removed,
            (std::vector<std::string>{
                std::string("OPENAI_API_KEY \u2190 ") + kHklm + " (already removed)",
                "OPENAI_API_KEY \u2190 ~/Documents/PowerShell/Microsoft.PowerShell_profile.ps1:2",
            }));
  EXPECT_EQ(r.failed,
            (std::vector<std::string>{
                "OPENAI_API_KEY \u2190 HKCU\\Environment: value changed since the preview",
                "OPENAI_API_KEY \u2190 ~/Documents/WindowsPowerShell/profile.ps1:2: value changed "
                "since the preview",
            }));
  EXPECT_EQ(registry_value(RegistryRoot::CurrentUser, "Environment", "OPENAI_API_KEY")->text,
            "sk-user-changed-elsewhere");
  EXPECT_EQ(read_bytes(profile_b_), "Import-Module posh-git\n$env:OPENAI_API_KEY = 'edited'\n");
  EXPECT_EQ(r.backups.size(), 1u);
  // Nothing reached the registry, so nothing is broadcast.
  EXPECT_TRUE(log_lines_starting("WM_SETTINGCHANGE").empty());
}

TEST_F(EnvCleanupTest, EditedPlanRemovesNothing) {
  seed_everywhere();
  const fs::path other = home_ / "Documents" / "PowerShell" / "other.ps1";
  write_bytes(other, "$env:OPENAI_API_KEY = \"sk-profile-abcdefgh\"\n");
  const EnvCleanupPlan p = plan({"OPENAI_API_KEY"});
  const std::string registry_before = read_bytes(registry_file_);

  // Another file, another action for the registry value: places no plan holds refuse the whole
  // plan, and nothing is reported as removed.
  const auto changed = [&](auto change) {
    EnvCleanupPlan sent = p;
    change(sent.items);
    return run(apply_env_cleanup(ctx(), sent));
  };
  for (auto refused : {
           changed([](auto& items) { items[0].action = EnvCleanupAction::CommentOutRcLine; }),
           changed([](auto& items) { items[1].source.location = "HKCU\\Environment"; }),
           changed([](auto& items) {
             items[2].source.location = "~/Documents/PowerShell/other.ps1:1";
           }),
       }) {
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().message().starts_with(
        "invalid input: the clean-up plan does not match what was previewed: "))
        << refused.error().message();
  }

  // Another name that is not removable refuses the whole plan.
  EnvCleanupPlan renamed = p;
  renamed.items.resize(1);
  renamed.items[0].name = "Path";
  auto refused = run(apply_env_cleanup(ctx(), renamed));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "invalid input: no removable variable names given");

  EXPECT_EQ(read_bytes(registry_file_), registry_before);
  EXPECT_EQ(read_bytes(other), "$env:OPENAI_API_KEY = \"sk-profile-abcdefgh\"\n");
  EXPECT_EQ(read_bytes(profile_a_), kProfileA);
  EXPECT_EQ(std::distance(fs::directory_iterator(other.parent_path()), fs::directory_iterator()),
            2);
}

TEST_F(EnvCleanupTest, NameSetNowhereGivesEmptyPlanThatCannotBeApplied) {
  EnvCleanupPlan p = plan({"ANTHROPIC_AUTH_TOKEN"});
  EXPECT_TRUE(p.items.empty());
  EXPECT_FALSE(p.requiresAdmin);
  auto applied = run(apply_env_cleanup(ctx(), p));
  ASSERT_FALSE(applied.ok());
  EXPECT_EQ(applied.error().message(), "invalid input: no removable variable names given");
}

TEST_F(EnvCleanupTest, LineSettingTwoVariablesIsCommentedOutOnce) {
  const std::string text = "$env:OPENAI_API_KEY = $env:OPENAI_BASE_URL = 'x'\n";
  write_bytes(profile_a_, text);
  EnvCleanupPlan p = plan({"OPENAI_API_KEY", "OPENAI_BASE_URL"});
  ASSERT_EQ(p.items.size(), 2u);
  EnvCleanupResult r = apply(p);
  EXPECT_EQ(r.removed,
            (std::vector<std::string>{
                "OPENAI_API_KEY \u2190 ~/Documents/PowerShell/Microsoft.PowerShell_profile.ps1:1",
                "OPENAI_BASE_URL \u2190 ~/Documents/PowerShell/Microsoft.PowerShell_profile.ps1:1 "
                "(already removed)",
            }));
  EXPECT_EQ(read_bytes(profile_a_), "# removed by Quorvalent Onboarding: " + text);
  EXPECT_EQ(r.backups.size(), 1u);
}

TEST_F(EnvCleanupTest, PlanReadBackAcceptsMissingValueAndLine) {
  auto item = json::read<EnvCleanupItem>(json::Value::parse(
      R"({"displayCommand":"","action":"none","source":{"kind":"process","location":"process"},"name":"A_API_KEY"})"));
  ASSERT_TRUE(item.ok()) << item.error().message();
  EXPECT_FALSE(item->value);
  EXPECT_FALSE(item->line);
  auto missing = json::read<EnvCleanupItem>(json::Value::parse(R"({"name":"A_API_KEY"})"));
  EXPECT_FALSE(missing.ok());
}

// A profile the user may not write is an item in `failed` with its reason, left as it was and
// without a backup; a set-user-ID profile keeps every bit of its mode.
TEST_F(EnvCleanupTest, ProfilesWeMayNotWriteAreLeftAlone) {
  write_bytes(profile_a_, kProfileA);
  write_bytes(profile_b_, kProfileB);
  ASSERT_EQ(::chmod(profile_a_.c_str(), 0444), 0);
  ASSERT_EQ(::chmod(profile_b_.c_str(), 04644), 0);
  EnvCleanupResult r = apply(plan({"OPENAI_API_KEY"}));
  EXPECT_EQ(r.failed,
            std::vector<std::string>{
                "OPENAI_API_KEY \u2190 ~/Documents/PowerShell/Microsoft.PowerShell_profile.ps1:2: "
                "io error: Permission denied (os error 13)"});
  EXPECT_EQ(r.removed, std::vector<std::string>{
                           "OPENAI_API_KEY \u2190 ~/Documents/WindowsPowerShell/profile.ps1:2"});
  EXPECT_EQ(read_bytes(profile_a_), kProfileA);
  EXPECT_EQ(fs::status(profile_a_).permissions(), static_cast<fs::perms>(0444));
  EXPECT_EQ(fs::status(profile_b_).permissions() & static_cast<fs::perms>(07777),
            static_cast<fs::perms>(04644));
  ASSERT_EQ(r.backups.size(), 1u);
  EXPECT_EQ(
      std::distance(fs::directory_iterator(profile_a_.parent_path()), fs::directory_iterator()), 1);
}

// A profile beyond the size limit is not read at all: it gives no plan item (and the check notes
// it), however large it claims to be.
TEST_F(EnvCleanupTest, AProfileBeyondTheSizeLimitIsSkipped) {
  write_bytes(profile_a_, kProfileA);
  ASSERT_EQ(::truncate(profile_a_.c_str(), 1LL << 30), 0);  // sparse: 1 GiB in no time
  write_bytes(profile_b_, kProfileB);
  EnvCleanupPlan p = plan({"OPENAI_API_KEY"});
  ASSERT_EQ(p.items.size(), 1u);
  EXPECT_EQ(p.items[0].source.location, "~/Documents/WindowsPowerShell/profile.ps1:2");
}

}  // namespace
}  // namespace qo::remediate
