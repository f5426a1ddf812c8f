/*
 * Seeds a Windows version into a sandbox registry and compares what the OS check makes of it: a
 * build at or above the minimum passes, a lower one fails and one that cannot be read warns. Later
 * seeds overwrite earlier ones, so one sandbox serves several cases. The facts behind the check,
 * administrator rights among them, are also read straight from detect_os_info, which takes its
 * file access as an argument so that a test can swap it.
 */
#include "checks/os.h"

#include <gtest/gtest.h>

#include "checks/check_fixture.h"

namespace qo::checks {
namespace {

using platform::RegistryRoot;
using platform::RegistryValue;
using testing::CheckSandbox;

// Major and minor are fixed at 10 and 0, so build "22631" gives version 10.0.22631. The build is
// stored as text, which lets a test pass blanks, a sign or letters.
void seed_version(CheckSandbox& box, const std::string& build) {
  box.set_reg(RegistryRoot::LocalMachine, kCurrentVersionKey, "CurrentMajorVersionNumber",
              RegistryValue::dword(10));
  box.set_reg(RegistryRoot::LocalMachine, kCurrentVersionKey, "CurrentMinorVersionNumber",
              RegistryValue::dword(0));
  box.set_reg(RegistryRoot::LocalMachine, kCurrentVersionKey, "CurrentBuildNumber",
              RegistryValue::string(build));
}

TEST(OsCheckTest, ComparesTheBuildWithTheMinimum) {
  CheckSandbox box;
  // The blanks and the folder are dropped, leaving cmd.exe as the shell.
  box.env.set("ComSpec", " C:\\Windows\\system32\\cmd.exe ");
  seed_version(box, " 22631 ");
  CheckResult ok = check_os(box.context()).result;
  EXPECT_EQ(ok.status, CheckStatus::Pass);
  EXPECT_EQ(ok.code, "os.ok");
  EXPECT_EQ(ok.params, (std::map<std::string, std::string>{{"arch", "x86_64"},
                                                           {"build", "22631"},
                                                           {"label", "Windows 10 2004+"},
                                                           {"minBuild", "19041"},
                                                           {"platform", "windows"},
                                                           {"shell", "cmd.exe"},
                                                           {"version", "10.0.22631"}}));
  EXPECT_EQ(ok.details,
            (std::vector<std::string>{"windows 10.0.22631 (build 22631)", "x86_64", "cmd.exe"}));
  EXPECT_TRUE(ok.fixes.empty());

  // The minimum itself, 19041, still passes.
  seed_version(box, "19041");
  EXPECT_EQ(check_os(box.context()).result.code, "os.ok");
  // The plus sign does not make the build unreadable: it counts as 19040, one below the minimum,
  // so the answer is too_old and not unknown.
  seed_version(box, "+19040");
  CheckResult old = check_os(box.context()).result;
  EXPECT_EQ(old.code, "os.too_old");
  EXPECT_EQ(old.status, CheckStatus::Fail);
}

TEST(OsCheckTest, UnknownWithoutABuildNumber) {
  CheckSandbox box;  // this host keeps no CurrentVersion values
  CheckResult unknown = check_os(box.context()).result;
  EXPECT_EQ(unknown.status, CheckStatus::Warn);
  EXPECT_EQ(unknown.code, "os.unknown");
  EXPECT_EQ(unknown.params.count("build"), 0u);
  EXPECT_EQ(unknown.details, (std::vector<std::string>{"windows Unknown", "x86_64", ""}));

  // Text that merely starts with digits is no build number. Read as 22 it would have been too_old.
  seed_version(box, "22H2");
  EXPECT_EQ(check_os(box.context()).result.code, "os.unknown");

  OsInfo info = detect_os_info(*box.registry, *box.folders, platform::HostFiles(), box.env);
  EXPECT_EQ(info.build, std::nullopt);
  EXPECT_EQ(info.shell, "");
  EXPECT_EQ(info.homeDir, box.home().string());
  EXPECT_EQ(info.isAdmin, std::nullopt);  // no system profile folder to try
}

// Only an administrator may list the system profile folder.
TEST(OsCheckTest, RightsProbe) {
  CheckSandbox box;
  const std::filesystem::path profile = "/windows/System32/config/systemprofile";
  box.env.set("SystemRoot", "/windows");
  platform::MemoryFiles files;
  EXPECT_EQ(detect_os_info(*box.registry, *box.folders, files, box.env).isAdmin, std::nullopt);
  files.put_folder(profile);
  EXPECT_EQ(detect_os_info(*box.registry, *box.folders, files, box.env).isAdmin, true);
  // The folder is still there but listing it is refused, which means no rights; a folder that is
  // absent, as in the first call, leaves the answer open.
  files.fail(profile, std::errc::permission_denied);
  EXPECT_EQ(detect_os_info(*box.registry, *box.folders, files, box.env).isAdmin, false);
}

}  // namespace
}  // namespace qo::checks
