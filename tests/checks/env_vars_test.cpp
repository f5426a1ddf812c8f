#include "checks/env_vars.h"

#include <gtest/gtest.h>

#include "checks/check_fixture.h"
#include "checks/env_vars_check.h"
#include "checks/runner.h"

namespace qo::checks {
namespace {

using platform::RegistryRoot;
using platform::RegistryValue;
using testing::CheckSandbox;
using testing::LogCapture;
using testing::RecordingEmitter;

TEST(MaskValueTest, ShowsOnlyTheEnds) {
  EXPECT_EQ(mask_value(""), "");
  EXPECT_EQ(mask_value("   "), "");
  EXPECT_EQ(mask_value("abc"), "***");
  EXPECT_EQ(mask_value("12345678"), "********");
  EXPECT_EQ(mask_value("abcdefghi"), "abc****fghi");
  EXPECT_EQ(mask_value("  abcdefghij  "), "abc****ghij");
  // Characters, not bytes: nine two-byte letters keep three and four of them.
  EXPECT_EQ(mask_value("\u00e4\u00f6\u00fc\u00e4\u00f6\u00fc\u00e4\u00f6\u00fc"),
            "\u00e4\u00f6\u00fc****\u00fc\u00e4\u00f6\u00fc");
}

TEST(EnvVarNamesTest, ValidAndConflictingNames) {
  EXPECT_TRUE(is_valid_env_var_name("_A1"));
  EXPECT_FALSE(is_valid_env_var_name("1A"));
  EXPECT_FALSE(is_valid_env_var_name(""));
  EXPECT_FALSE(is_valid_env_var_name("A-B"));
  EXPECT_TRUE(is_conflicting_env_var_name(" openai_base_url "));
  EXPECT_TRUE(is_conflicting_env_var_name("ANTHROPIC_AUTH_TOKEN"));
  EXPECT_TRUE(is_conflicting_env_var_name("OPENAI_API_BASE"));
  EXPECT_FALSE(is_conflicting_env_var_name("HTTP_PROXY"));
  EXPECT_FALSE(is_conflicting_env_var_name(""));
}

TEST(AssignedNamesTest, FindsEveryAssignmentForm) {
  using V = std::vector<std::string>;
  struct Case {
    const char* line;
    V names;
  };
  const Case cases[] = {
      {"  $Env:openai_api_key = \"sk-x\"", {"openai_api_key"}},
      {"$env:OPENAI_API_KEY += ';x'", {"OPENAI_API_KEY"}},
      {"$env:OPENAI_API_KEY=", {"OPENAI_API_KEY"}},
      {"# $env:OPENAI_API_KEY = 'x'", {}},
      {"if ($env:OPENAI_API_KEY == 'x') {}", {}},
      {"Write-Host $env:OPENAI_API_KEY", {}},
      {"[Environment]::SetEnvironmentVariable( 'ANTHROPIC_BASE_URL', 'x', 'User')",
       {"ANTHROPIC_BASE_URL"}},
      {"[environment]::setenvironmentvariable(\"ANTHROPIC_BASE_URL\", 'x')",
       {"ANTHROPIC_BASE_URL"}},
      {"[Environment]::SetEnvironmentVariable('BAD-NAME', 'x')", {}},
      {"export A=1 B=2 run C=3", {"A", "B"}},
      {"A=1 B=2", {"A", "B"}},
      {"export run A=1", {}},
      {"setenv OPENAI_API_KEY x", {"OPENAI_API_KEY"}},
      {"set -gx OPENAI_API_KEY x", {"OPENAI_API_KEY"}},
      {"set -g OPENAI_API_KEY x", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(assigned_names(c.line), c.names) << c.line;
}

TEST(ProfileScanTest, ReadsUtf8Utf16AndSkipsWhatItCannotDecode) {
  platform::MemoryFiles files;
  const std::filesystem::path root = "/home/u";
  const std::vector<std::string> watched{"OPENAI_API_KEY", "ANTHROPIC_BASE_URL"};
  const std::string text =
      "# comment\nWrite-Host hi\r\n  $Env:openai_api_key = \"sk-secret-value\"\n"
      "$env:ANTHROPIC_BASE_URL='a'; $env:OPENAI_API_KEY='b'\n";
  const std::vector<ProfileHit> expected{
      {"OPENAI_API_KEY", 3}, {"ANTHROPIC_BASE_URL", 4}, {"OPENAI_API_KEY", 4}};

  files.put(root / "utf8.ps1", text);
  EXPECT_EQ(scan_profile_lines(files, root / "utf8.ps1", watched).hits, expected);

  files.put(root / "bom.ps1",
            encode_profile_text("$env:OPENAI_API_KEY = 1", ProfileEncoding::Utf8Bom));
  EXPECT_EQ(scan_profile_lines(files, root / "bom.ps1", watched).hits,
            (std::vector<ProfileHit>{{"OPENAI_API_KEY", 1}}));

  for (auto encoding : {ProfileEncoding::Utf16Le, ProfileEncoding::Utf16Be}) {
    const std::string bytes = encode_profile_text(text + "# \u00e4\U0001F600\n", encoding);
    files.put(root / "wide.ps1", bytes);
    EXPECT_EQ(scan_profile_lines(files, root / "wide.ps1", watched).hits, expected);
    auto decoded = decode_profile_text(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->encoding, encoding);
    EXPECT_EQ(decoded->text, text + "# \u00e4\U0001F600\n");
  }

  files.put(root / "latin1.ps1", "$env:OPENAI_API_KEY = 'caf\xe9'\n");
  auto scan = scan_profile_lines(files, root / "latin1.ps1", watched);
  EXPECT_TRUE(scan.hits.empty());
  EXPECT_EQ(scan.status, ProfileReadStatus::Undecodable);

  const auto missing = read_profile_file(files, root / "missing.ps1");
  EXPECT_EQ(missing.status, ProfileReadStatus::Unreadable);
  EXPECT_EQ(missing.error->io_code(), std::errc::no_such_file_or_directory);
  files.put(root / "large.ps1", std::string(kMaxProfileBytes + 1, '#'));
  EXPECT_EQ(scan_profile_lines(files, root / "large.ps1", watched).status,
            ProfileReadStatus::TooLarge);
}

// PowerShell ends a line at a lone CR too, so a profile saved with CR line ends has as many
// lines as it shows, each with its own end.
TEST(ProfileScanTest, ALoneCarriageReturnEndsALine) {
  platform::MemoryFiles files;
  files.put("/home/u/cr.ps1", "# set up\r$env:OPENAI_API_KEY = 'k'\r\nx\n\r$env:A_BASE_URL=1");
  EXPECT_EQ(scan_profile_lines(files, "/home/u/cr.ps1", {"OPENAI_API_KEY", "A_BASE_URL"}).hits,
            (std::vector<ProfileHit>{{"OPENAI_API_KEY", 2}, {"A_BASE_URL", 5}}));

  struct Line {
    std::string body;
    std::string end;
    bool operator==(const Line&) const = default;
  };
  std::vector<Line> lines;
  for (const ProfileLine& line : profile_lines("a\rb\r\nc\n\rd")) {
    lines.push_back({std::string(line.body), std::string(line.end)});
  }
  EXPECT_EQ(lines,
            (std::vector<Line>{{"a", "\r"}, {"b", "\r\n"}, {"c", "\n"}, {"", "\r"}, {"d", ""}}));
}

TEST(ProfilePathsTest, ListsExistingProfilesUnderHomeThenOneDrive) {
  CheckSandbox box;
  platform::HostFiles files;
  EXPECT_TRUE(powershell_profile_paths(files, std::nullopt, box.env).empty());
  auto a = box.home() / "Documents" / "WindowsPowerShell" / "Microsoft.PowerShell_profile.ps1";
  auto b = box.home() / "Documents" / "PowerShell" / "profile.ps1";
  auto c = box.root() / "onedrive" / "Documents" / "PowerShell" / "profile.ps1";
  for (const auto& p : {a, b, c}) box.write_file(p, "");
  box.env.set("OneDrive", (box.root() / "onedrive").string());
  box.write_file(
      box.home() / "Documents" / "PowerShell" / "Microsoft.PowerShell_profile.ps1" / "inner.txt",
      "");  // a folder where a profile could be
  EXPECT_EQ(powershell_profile_paths(files, box.home(), box.env),
            (std::vector<std::filesystem::path>{b, a, c}));
  EXPECT_EQ(display_location(b, box.home(), 3), "~/Documents/PowerShell/profile.ps1:3");
  EXPECT_EQ(display_location(c, box.home(), 12), c.string() + ":12");
}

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
  EXPECT_EQ(base.valueMasked, mask_value("https://user:pa55word@proxy.example.com/v1"));
  EXPECT_EQ(snapshot->envVars[5].valueMasked, "sk-****CRET");
  EXPECT_TRUE(snapshot->envVars[9].sources.empty());

  // No full value anywhere: answer, events, log.
  std::string everything = json::dump(serialize_snapshot(*snapshot));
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
