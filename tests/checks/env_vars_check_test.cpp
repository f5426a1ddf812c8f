#include "checks/env_vars_check.h"

#include <gtest/gtest.h>

#include "checks/check_fixture.h"
#include "checks/runner.h"
#include "machine/env_sources.h"

namespace qo::checks {
namespace {

using platform::RegistryRoot;
using platform::RegistryValue;
using testing::CheckSandbox;
using testing::LogCapture;
using testing::RecordingEmitter;

TEST(EnvVarsCheckTest, FindsEverySourceAndNeverShowsAValue) {
  CheckSandbox box;
  const std::string secret = "sk-live-0123456789abcdefSECRET";
  box.env.set("OPENAI_BASE_URL", "https://user:pa55word@proxy.example.com/v1");
  box.set_reg(RegistryRoot::CurrentUser, "Environment", "openai_base_url",
              RegistryValue::string("https://u.example.com"));
  box.set_reg(RegistryRoot::CurrentUser, "Environment", "HTTP_PROXY",
              RegistryValue::string("http://proxy:8080"));
  box.set_reg(RegistryRoot::LocalMachine, platform::kMachineEnvironmentKey, "ANTHROPIC_AUTH_TOKEN",
              RegistryValue::expand_string(secret));
  box.write_file(box.home() / "Documents" / "PowerShell" / "profile.ps1",
                 "# keys\nSet-Location ~\n  $Env:openai_api_key = \"" + secret + "\"\n");
  box.write_file(box.home() / "Documents" / "WindowsPowerShell" / "profile.ps1",
                 "$env:X = '\xff'\n");

  LogCapture logs;
  RecordingEmitter events;
  auto snapshot = testing::block(box.rt, run_env_checks(box.context(), events));
  ASSERT_TRUE(snapshot.ok());
  const CheckResult& result = snapshot->checks[static_cast<size_t>(CheckId::EnvVars)];
  EXPECT_EQ(result.status, CheckStatus::Warn);
  EXPECT_EQ(result.code, "env_vars.conflicts");
  EXPECT_EQ(result.params.at("names"), "OPENAI_API_KEY, OPENAI_BASE_URL, ANTHROPIC_AUTH_TOKEN");
  const std::vector<std::string> details{
      "OPENAI_API_KEY \u2190 ~/Documents/PowerShell/profile.ps1:3",
      "OPENAI_BASE_URL \u2190 process",
      "OPENAI_BASE_URL \u2190 HKCU\\Environment",
      "ANTHROPIC_AUTH_TOKEN \u2190 HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session "
      "Manager\\Environment",
      "HTTP_PROXY \u2190 HKCU\\Environment",
      "~/Documents/WindowsPowerShell/profile.ps1: skipped, not UTF-8 or UTF-16 text",
  };
  EXPECT_EQ(result.details, details);
  ASSERT_EQ(result.fixes.size(), 3u);
  EXPECT_EQ(
      std::get<fix::CleanEnvVars>(result.fixes[0]).names,
      (std::vector<std::string>{"OPENAI_API_KEY", "OPENAI_BASE_URL", "ANTHROPIC_AUTH_TOKEN"}));
  EXPECT_EQ(std::get<fix::Instructions>(result.fixes[1]).code,
            "checks:env_vars.instructions.windows");
  EXPECT_TRUE(std::holds_alternative<fix::Rerun>(result.fixes[2]));

  ASSERT_EQ(snapshot->envVars.size(), 10u);
  const EnvVarFinding& key = snapshot->envVars[0];
  EXPECT_FALSE(key.presentInSession);
  EXPECT_EQ(key.valueMasked, std::nullopt);  // a profile line gives no value
  EXPECT_EQ(key.sources, (std::vector<EnvVarSource>{
                             {EnvVarSourceKind::ShellRc, "~/Documents/PowerShell/profile.ps1:3"}}));
  const EnvVarFinding& base = snapshot->envVars[1];
  EXPECT_TRUE(base.presentInSession);
  EXPECT_EQ(base.valueMasked, machine::mask_value("https://user:pa55word@proxy.example.com/v1"));
  EXPECT_EQ(snapshot->envVars[5].valueMasked, "sk-****CRET");
  EXPECT_TRUE(snapshot->envVars[9].sources.empty());

  // No full value anywhere: answer, events, log.
  std::string everything = json::dump(json::write(*snapshot));
  for (const auto& [name, payload] : events.events()) everything += json::dump(payload);
  for (const auto& line : logs.lines()) everything += line;
  for (const std::string& value :
       {secret, std::string("pa55word"), std::string("https://u.example.com")})
    EXPECT_EQ(everything.find(value), std::string::npos) << value;
}

// A profile beyond the size limit is skipped with a line saying so, without being read.
TEST(EnvVarsCheckTest, AProfileBeyondTheSizeLimitIsSkippedWithADetail) {
  CheckSandbox box;
  const auto profile = box.home() / "Documents" / "PowerShell" / "profile.ps1";
  box.write_file(profile, "$env:OPENAI_API_KEY = 'x'\n");
  ASSERT_TRUE(std::filesystem::exists(profile));
  std::filesystem::resize_file(profile, 1ULL << 30);  // sparse: 1 GiB in no time
  auto outcome = check_env_vars(box.context());
  EXPECT_EQ(outcome.result.code, "env_vars.clean");
  EXPECT_EQ(
      outcome.result.details,
      std::vector<std::string>{"~/Documents/PowerShell/profile.ps1: skipped, larger than 16 MiB"});
}

TEST(EnvVarsCheckTest, AProxyAloneIsClean) {
  CheckSandbox box;
  box.set_reg(RegistryRoot::CurrentUser, "Environment", "HTTP_PROXY",
              RegistryValue::string("http://proxy:8080"));
  auto outcome = check_env_vars(box.context());
  EXPECT_EQ(outcome.result.status, CheckStatus::Pass);
  EXPECT_EQ(outcome.result.code, "env_vars.clean");
  EXPECT_EQ(outcome.result.details,
            (std::vector<std::string>{"HTTP_PROXY \u2190 HKCU\\Environment"}));
  EXPECT_TRUE(outcome.result.fixes.empty());
}

}  // namespace
}  // namespace qo::checks
