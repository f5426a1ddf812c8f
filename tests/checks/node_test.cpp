/*
 * Runs the Node.js and npm checks on a sandboxed machine whose programs are small shell scripts,
 * and compares the code, params, details and fixes of the results. node_check and npm_check take a
 * context from the sandbox for each call, so a test changes a script, the config, the environment
 * or the registry and then simply checks again. Two tests leave the checks aside: one lists
 * installs in an in-memory file tree, the other reads the download address out of the list of
 * fixes.
 */
#include "checks/node.h"

#include <gtest/gtest.h>

#include "checks/check_fixture.h"

namespace qo::checks {
namespace {

using namespace std::chrono_literals;
using platform::RegistryRoot;
using platform::RegistryValue;
using testing::block;
using testing::CheckSandbox;
using testing::LogCapture;

CheckResult node_check(CheckSandbox& box) {
  return block(box.rt, check_node(box.context())).result;
}
CheckResult npm_check(CheckSandbox& box) {
  return block(box.rt, check_npm(box.context())).result;
}

// The kind is read from the written JSON, so one comparison covers the order of the fixes and the
// names they are written under, whichever alternative each one holds.
std::vector<std::string> kinds(const CheckResult& r) {
  std::vector<std::string> out;
  for (const auto& f : r.fixes) out.push_back(json::write(f)["kind"].get<std::string>());
  return out;
}

TEST(NodeCheckTest, VersionAgainstTheMinimum) {
  CheckSandbox box;
  auto node = box.program("node", "echo v16.20.2");
  CheckResult old = node_check(box);
  EXPECT_EQ(old.status, CheckStatus::Fail);
  EXPECT_EQ(old.code, "node.too_old");
  // The whole map is compared, so an extra param fails the test as much as a missing or wrong one.
  EXPECT_EQ(old.params, (std::map<std::string, std::string>{{"minVersion", "18.0.0"},
                                                            {"path", node.string()},
                                                            {"recommended", "22"},
                                                            {"version", "16.20.2"}}));
  EXPECT_EQ(old.details, (std::vector<std::string>{"node --version: v16.20.2"}));
  EXPECT_EQ(kinds(old), (std::vector<std::string>{"install", "open_url"}));
  // std::get throws when the fix holds another alternative, so a changed order of fixes ends the
  // test here.
  EXPECT_EQ(std::get<fix::Install>(old.fixes[0]).tool, InstallTarget::Node);
  EXPECT_EQ(std::get<fix::OpenUrl>(old.fixes[1]).labelCode, "node_download");

  box.program("node", "echo v20.0.0-pre");
  box.config.requirements.nodeMinVersion = "20.0.0";
  EXPECT_EQ(node_check(box).code, "node.too_old");  // a pre-release is lower than its release

  box.program("node", "echo v22.3.0");
  box.config.requirements.nodeMinVersion = "18.0";  // read as 18.0.0
  CheckResult ok = node_check(box);
  EXPECT_EQ(ok.code, "node.ok");
  EXPECT_EQ(ok.params.at("version"), "22.3.0");
  EXPECT_TRUE(ok.fixes.empty());

  // One capture serves both runs below, the unreadable minimum and the silent program.
  LogCapture logs;
  // A lone "18" is not read as a version although "18.0" above is, so the installed 22.3.0 passes
  // with no comparison and only the log tells of it.
  box.config.requirements.nodeMinVersion = "18";
  EXPECT_EQ(node_check(box).code, "node.ok");
  EXPECT_TRUE(logs.contains("nodeMinVersion 18 is not a version; skipping comparison"));

  // Exit code 0 with no output still passes: the version is empty and the detail line ends after
  // its colon and space.
  box.program("node", "exit 0");
  CheckResult silent = node_check(box);
  EXPECT_EQ(silent.code, "node.ok");
  EXPECT_EQ(silent.params.at("version"), "");
  EXPECT_EQ(silent.details, (std::vector<std::string>{"node --version: "}));
  EXPECT_TRUE(logs.contains("node --version output not understood: "));
}

// A time bound: runs alone, with room for a loaded machine.
TEST(NodeCheckTiming, HangingNodeIsBrokenAfterItsLimit) {
  CheckSandbox box;
  // exec lets sleep take the shell's place, so there is one process to end and no child left
  // holding the output open.
  box.program("node", "echo starting; exec /bin/sleep 30");
  CheckContext ctx = box.context();
  EXPECT_EQ(ctx.version_run_limit, 8s);
  // The default is checked first and then shortened, which keeps the test fast.
  ctx.version_run_limit = 300ms;
  const auto start = std::chrono::steady_clock::now();
  CheckResult r = block(box.rt, check_node(ctx)).result;
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 300ms);
  // The default limit is 8s and the script sleeps for 30s, so ending sooner shows that the 300ms
  // limit was the one used.
  EXPECT_LT(took, 8s);
  EXPECT_EQ(r.code, "node.broken");
  EXPECT_EQ(r.params.at("timedOut"), "true");
  // A run that hit its limit has no exit code to show, but what it printed before that is kept in
  // the details.
  EXPECT_EQ(r.params.count("exitCode"), 0u);
  EXPECT_EQ(r.details, (std::vector<std::string>{"starting"}));
  EXPECT_EQ(kinds(r), (std::vector<std::string>{"rerun", "install", "open_url"}));
}

TEST(NodeCheckTest, FoundOnTheFreshSessionPathOrOnlyInAProgramFolder) {
  CheckSandbox box;
  // Only the user's registry Path has it: a new terminal finds it, so it counts as on PATH.
  auto user_bin = box.root() / "user-bin";
  auto node = box.script(user_bin / "node", "echo v20.11.1");
  box.set_reg(RegistryRoot::CurrentUser, "Environment", "Path",
              RegistryValue::expand_string(user_bin.string()));
  CheckResult fresh = node_check(box);
  EXPECT_EQ(fresh.code, "node.ok");
  EXPECT_EQ(fresh.params.at("path"), node.string());
  EXPECT_EQ(fresh.params.at("version"), "20.11.1");

  // Only in a program folder: not on PATH, with a repair for its folder.
  ASSERT_TRUE(box.registry->delete_value(RegistryRoot::CurrentUser, "Environment", "Path").ok());
  auto local = box.root() / "local";
  box.env.set("LOCALAPPDATA", local.string());
  auto installed = box.script(local / "Programs" / "nodejs" / "node.exe", "echo v22.1.0");
  CheckResult off_path = node_check(box);
  const std::string dir = installed.parent_path().string();
  EXPECT_EQ(off_path.code, "node.not_on_path");
  EXPECT_EQ(off_path.params,
            (std::map<std::string, std::string>{
                {"dir", dir}, {"path", installed.string()}, {"version", "22.1.0"}}));
  EXPECT_EQ(off_path.details, (std::vector<std::string>{installed.string()}));
  // ASSERT rather than EXPECT, because the lines below index into the fixes and need them in this
  // order.
  ASSERT_EQ(kinds(off_path), (std::vector<std::string>{"repair_path", "instructions", "rerun"}));
  EXPECT_EQ(std::get<fix::RepairPath>(off_path.fixes[0]).dir, dir);
  EXPECT_EQ(std::get<fix::Instructions>(off_path.fixes[1]).params,
            (std::map<std::string, std::string>{{"dir", dir}, {"path", installed.string()}}));

  // With the last reachable copy gone the result turns from not_on_path to missing, which carries
  // no params and offers an install instead of a path repair.
  std::filesystem::remove(installed);
  CheckResult missing = node_check(box);
  EXPECT_EQ(missing.code, "node.missing");
  EXPECT_TRUE(missing.params.empty());
  EXPECT_EQ(kinds(missing), (std::vector<std::string>{"install", "open_url"}));
}

TEST(NodeCheckTest, ProgramFolderInstallsHighestVersionFirst) {
  CheckSandbox box;
  const std::filesystem::path pf = "/pf";
  box.env.set("ProgramFiles", pf.string());
  platform::MemoryFiles files;
  // Here node.exe is a folder with one folder per version below it. The files are put as v18.2.0,
  // current, v20.1.0, and by name current would come first, so neither order could pass for the
  // expected one.
  files.put(pf / "nodejs" / "node.exe" / "v18.2.0" / "bin" / "node", "");
  files.put(pf / "nodejs" / "node.exe" / "current" / "bin" / "node", "");
  files.put(pf / "nodejs" / "node.exe" / "v20.1.0" / "bin" / "node", "");
  files.put_folder(pf / "nodejs" / "node.exe" / "v21.0.0");  // no bin/node
  auto found = machine::find_node_installs(files, box.env);
  ASSERT_EQ(found.size(), 3u);
  // Each hit ends in version/bin/node, so two steps up from the file give the version folder. A
  // name that is no version, such as "current", sorts after the numbered ones.
  EXPECT_EQ(found[0].parent_path().parent_path().filename(), "v20.1.0");
  EXPECT_EQ(found[1].parent_path().parent_path().filename(), "v18.2.0");
  EXPECT_EQ(found[2].parent_path().parent_path().filename(), "current");
}

TEST(NpmCheckTest, OkBrokenMissing) {
  CheckSandbox box;
  EXPECT_EQ(npm_check(box).code, "npm.missing");

  auto npm = box.program("npm", "echo 10.8.1");
  CheckResult ok = npm_check(box);
  EXPECT_EQ(ok.code, "npm.ok");
  EXPECT_EQ(ok.params,
            (std::map<std::string, std::string>{{"path", npm.string()}, {"version", "10.8.1"}}));
  EXPECT_TRUE(ok.details.empty());

  // The message goes to stderr and still becomes the detail line, while the exit code is reported
  // as text.
  box.program("npm", "echo 'npm ERR! cannot start' >&2; exit 1");
  CheckResult broken = npm_check(box);
  EXPECT_EQ(broken.code, "npm.broken");
  EXPECT_EQ(broken.params.at("exitCode"), "1");
  EXPECT_EQ(broken.details, (std::vector<std::string>{"npm ERR! cannot start"}));
  EXPECT_EQ(kinds(broken), (std::vector<std::string>{"rerun", "install", "open_url"}));
}

TEST(NodeInstallFixesTest, DownloadPageChoice) {
  // Index 1 is the open_url fix, which follows the install. The third field of an entry is the
  // page that is picked.
  auto page = [](std::vector<config::MirrorEntry> dist) {
    return std::get<fix::OpenUrl>(node_install_fixes(dist)[1]).url;
  };
  // The official entry's page is only blanks and counts as none, so the other entry's page is
  // used, with its outer blanks removed.
  EXPECT_EQ(page({{"npmmirror", "u", " https://mirror/page "}, {"official", "u", "   "}}),
            "https://mirror/page");
  // The official page wins although it is listed second.
  EXPECT_EQ(
      page({{"npmmirror", "u", "https://mirror/page"}, {"official", "u", "https://official/page"}}),
      "https://official/page");
  // With no mirrors configured there is still an address to open.
  EXPECT_FALSE(page({}).empty());
}

}  // namespace
}  // namespace qo::checks
