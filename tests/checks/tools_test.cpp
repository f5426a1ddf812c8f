/*
 * Runs the tool check and the npm prefix lookup against planted launchers and compares what they
 * report. The check tests put shell scripts into a CheckSandbox, run check_tool through one
 * helper, and look at both halves of the outcome: the result with its code, params, details and
 * fixes, and the ToolInfo in its extra. The prefix tests script npm's answer, then change the
 * environment and .npmrc to see which source wins. Several tests carry one box from step to step,
 * so a later expectation depends on the scripts and variables set before it.
 */
#include "checks/tools.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include <gtest/gtest.h>

#include "checks/check_fixture.h"
#include "machine/npm_prefix.h"

namespace qo::checks {
namespace {

using process::ScriptedRun;
using testing::block;
using testing::CheckSandbox;

// The fixes are variants, so their tags are read from the JSON form. The order is kept: a test
// that compares kinds also fixes which fix is offered first.
std::vector<std::string> kinds(const CheckResult& r) {
  std::vector<std::string> out;
  for (const auto& f : r.fixes) out.push_back(json::write(f)["kind"].get<std::string>());
  return out;
}

// The context is taken from the box on each call, so a script or setting changed between two calls
// shows in the second.
CheckOutcome tool(CheckSandbox& box, config::ToolKind kind) {
  return block(box.rt, check_tool(box.context(), kind));
}

// Each step leaves the earlier sources in place, so a new answer shows precedence and not just
// that the new source is read.
TEST(NpmPrefixTest, AsksNpmThenFallsBack) {
  CheckSandbox box;
  platform::MemoryFiles files;
  process::ScriptedRunner npm;
  const std::vector<std::string> prefix_args{"prefix", "-g"};
  // Blank lines are skipped and the outer spaces trimmed, while the space inside "npm global"
  // stays part of the folder.
  npm.on("npm", ScriptedRun::prints("\n   \n  /opt/npm global  "), prefix_args);
  EXPECT_EQ(block(box.rt, machine::query_npm_prefix(box.rt, npm, *box.folders, files, box.env)),
            "/opt/npm global");
  // The lookup gives npm ten seconds.
  EXPECT_EQ(npm.calls().back().timeout, std::chrono::seconds(10));

  // npm failing after printing a folder: the folder is ignored.
  npm.on("npm", ScriptedRun::prints("/ignored", 1));
  // APPDATA is not set yet, so the fallback builds the same folder from the home folder.
  EXPECT_EQ(block(box.rt, machine::query_npm_prefix(box.rt, npm, *box.folders, files, box.env)),
            (box.home() / "AppData" / "Roaming" / "npm").string());
  // From here on the fallback is called by itself: npm_global_prefix takes no runner, so npm's
  // scripted answer plays no part.
  box.env.set("APPDATA", "/roaming");
  EXPECT_EQ(machine::npm_global_prefix(*box.folders, files, box.env),
            std::filesystem::path("/roaming/npm"));

  // The line behind ";" is a comment. The next one wins over "/later" because it stands first; its
  // spaces, quotes and carriage return are dropped and "~" becomes the home folder.
  files.put(box.home() / ".npmrc",
            "; prefix=/commented\r\n  prefix = \"~/npm-global\"  \r\nprefix=/later\n");
  EXPECT_EQ(machine::npm_global_prefix(*box.folders, files, box.env), box.home() / "npm-global");
  // Keys are matched by case, so PREFIX is no setting. The empty prefix ends the search: "/later"
  // is not taken and APPDATA answers instead.
  files.put(box.home() / ".npmrc", "PREFIX=/caps\nprefix=\nprefix=/later\n");
  EXPECT_EQ(machine::npm_global_prefix(*box.folders, files, box.env),
            std::filesystem::path("/roaming/npm"));
  // An .npmrc that cannot be read counts as one without a prefix, and the lookup goes on to
  // APPDATA.
  files.put(box.home() / ".npmrc", "prefix=/unreadable\n");
  files.fail(box.home() / ".npmrc", std::errc::permission_denied);
  EXPECT_EQ(machine::npm_global_prefix(*box.folders, files, box.env),
            std::filesystem::path("/roaming/npm"));

  // A blank variable counts as unset, so the upper-case spelling answers. Its value is trimmed,
  // and a backslash after "~" works like a slash.
  box.env.set("npm_config_prefix", "   ");
  box.env.set("NPM_CONFIG_PREFIX", "  ~\\tools ");
  EXPECT_EQ(machine::npm_global_prefix(*box.folders, files, box.env), box.home() / "tools");
}

// A FIFO as ~/.npmrc would never answer a read: with npm failing, the fallback passes it over
// without opening it for reading, and answers at once.
TEST(NpmPrefixTest, AFifoAsNpmrcIsPassedOver) {
  CheckSandbox box;
  const auto npmrc = box.home() / ".npmrc";
  ASSERT_EQ(::mkfifo(npmrc.c_str(), 0600), 0);
  process::ScriptedRunner npm;
  npm.on("npm", ScriptedRun::prints("", 1));
  Runtime rt{1, 2};
  // The FIFO was made on disk, so the lookup needs the host's files here and not the in-memory
  // ones.
  const platform::HostFiles files;
  EXPECT_EQ(rt.block_on(machine::query_npm_prefix(rt, npm, *box.folders, files, box.env)),
            (box.home() / "AppData" / "Roaming" / "npm").string());
  // No reader holds it: a writer that would not wait finds none.
  EXPECT_LT(::open(npmrc.c_str(), O_WRONLY | O_NONBLOCK), 0);
  // open could also fail for other reasons, such as a missing file; ENXIO is the error for a FIFO
  // without a reader.
  EXPECT_EQ(errno, ENXIO);
  rt.shutdown();
}

TEST(ToolCheckTest, LauncherOnlyInNpmGlobalFolderIsNotOnPath) {
  CheckSandbox box;
  auto global = box.root() / "npm-global";
  // npm answers its prefix; on this host it puts the launchers into the prefix's "bin" folder.
  auto npm_bin = global / "bin";
  box.program("npm", "echo " + global.string());
  // A decoy of the same name in the prefix itself: if the check looked there and not in "bin", the
  // path and version below would differ.
  box.script(global / "codex", "echo not the launcher");
  auto launcher = box.script(npm_bin / "codex", "echo codex-cli 0.46.0");
  CheckOutcome outcome = tool(box, config::ToolKind::Codex);
  const CheckResult& r = outcome.result;
  EXPECT_EQ(r.code, "tool.not_on_path");
  // The whole map is compared, so an added param fails the test too. The version is cut out of the
  // launcher's output "codex-cli 0.46.0".
  EXPECT_EQ(r.params, (std::map<std::string, std::string>{{"dir", npm_bin.string()},
                                                          {"path", launcher.string()},
                                                          {"tool", "Codex CLI"},
                                                          {"toolId", "codex"},
                                                          {"version", "0.46.0"}}));
  EXPECT_EQ(r.details, (std::vector<std::string>{launcher.string()}));
  EXPECT_EQ(kinds(r), (std::vector<std::string>{"repair_path", "instructions", "rerun"}));
  EXPECT_EQ(std::get<fix::Instructions>(r.fixes[1]).code, "checks:tool.instructions.not_on_path");
  auto info = std::get<ToolInfo>(outcome.extra);
  // A launcher off the PATH still counts as installed, with its path and version filled in.
  EXPECT_EQ(json::dump(json::write(info)),
            R"({"id":"codex","installed":true,"version":"0.46.0","path":")" + launcher.string() +
                R"(","onPath":false,"npmGlobalBin":")" + npm_bin.string() + R"("})");
}

TEST(ToolCheckTest, BrokenLauncherThatCannotFindNode) {
  CheckSandbox box;
  auto pf = box.root() / "pf";
  box.env.set("ProgramFiles", pf.string());
  // Node stands under ProgramFiles but not on the PATH, which is what lets the check name a folder
  // to add.
  box.script(pf / "nodejs" / "node.exe", "echo v20.0.0");
  // After the C++ and the shell quoting, the script prints '"node"' is not recognized, the wording
  // of the Windows command shell, and exits with 1.
  box.program(
      "codex",
      "echo \"'\\\"node\\\"' is not recognized as an internal or external command,\" >&2; exit 1");
  CheckOutcome outcome = tool(box, config::ToolKind::Codex);
  const CheckResult& r = outcome.result;
  EXPECT_EQ(r.code, "tool.broken");
  EXPECT_EQ(r.params.at("exitCode"), "1");
  EXPECT_EQ(r.params.at("nodeMissing"), "true");
  EXPECT_EQ(r.params.at("nodeDir"), (pf / "nodejs").string());
  EXPECT_EQ(kinds(r), (std::vector<std::string>{"repair_path", "install", "rerun"}));
  EXPECT_EQ(std::get<fix::RepairPath>(r.fixes[0]).dir, (pf / "nodejs").string());
  auto info = std::get<ToolInfo>(outcome.extra);
  EXPECT_TRUE(info.installed);
  EXPECT_TRUE(info.onPath);
  // The failed run gives no version, though the launcher was found and lies on the PATH.
  EXPECT_EQ(info.version, std::nullopt);

  // With node on the program's PATH, no folder is offered.
  box.program("node", "echo v20.0.0");
  // The launcher prints the same complaint, so nodeMissing stays; nodeDir and the repair_path fix
  // built on it both fall away.
  CheckResult with_node = tool(box, config::ToolKind::Codex).result;
  EXPECT_EQ(with_node.params.at("nodeMissing"), "true");
  EXPECT_EQ(with_node.params.count("nodeDir"), 0u);
  EXPECT_EQ(kinds(with_node), (std::vector<std::string>{"install", "rerun"}));

  box.program("codex", "echo 'something else went wrong'; exit 2");
  CheckResult other = tool(box, config::ToolKind::Codex).result;
  // For another failure the param is left out, not set to "false", so a reader must test for its
  // presence.
  EXPECT_EQ(other.params.count("nodeMissing"), 0u);
  EXPECT_EQ(other.details, (std::vector<std::string>{"something else went wrong"}));
}

TEST(ToolCheckTest, OkMissingAndNotConfigured) {
  CheckSandbox box;
  auto claude = box.program("claude", "echo '1.0.3 (Claude Code)'");
  CheckOutcome ok = tool(box, config::ToolKind::ClaudeCode);
  EXPECT_EQ(ok.result.code, "tool.ok");
  EXPECT_EQ(ok.result.details, (std::vector<std::string>{"claude --version: 1.0.3"}));
  EXPECT_EQ(ok.result.params.at("path"), claude.string());
  EXPECT_TRUE(ok.result.fixes.empty());
  EXPECT_TRUE(std::get<ToolInfo>(ok.extra).onPath);

  // The first entry is codex. With no version arguments the detail keeps the blank before the
  // colon, and the script prints a version only when it is given no arguments.
  box.config.tools[0].versionArgs.clear();
  box.program("codex", "[ $# -eq 0 ] && echo 1.2.3");
  EXPECT_EQ(tool(box, config::ToolKind::Codex).result.details,
            (std::vector<std::string>{"codex : 1.2.3"}));
  // Without this the launcher planted above would still be found and the next check could not
  // report a missing tool.
  std::filesystem::remove(box.bin() / "codex");

  CheckOutcome missing = tool(box, config::ToolKind::Codex);
  EXPECT_EQ(missing.result.code, "tool.missing");
  // Neither path nor version is among the params, since no launcher was found to take them from.
  EXPECT_EQ(missing.result.params,
            (std::map<std::string, std::string>{{"tool", "Codex CLI"}, {"toolId", "codex"}}));
  EXPECT_EQ(json::dump(json::write(missing.result.fixes)),
            R"([{"kind":"install","tool":"codex"}])");
  auto info = std::get<ToolInfo>(missing.extra);
  EXPECT_FALSE(info.installed);
  EXPECT_EQ(info.path, std::nullopt);

  box.config.tools.pop_back();  // no claude-code entry
  CheckOutcome skipped = tool(box, config::ToolKind::ClaudeCode);
  EXPECT_EQ(skipped.result.status, CheckStatus::Skipped);
  EXPECT_EQ(skipped.result.code, "tool.not_configured");
  EXPECT_EQ(skipped.result.params, (std::map<std::string, std::string>{{"toolId", "claude-code"}}));
  // A tool without a settings entry yields no ToolInfo at all, unlike a missing tool, which yields
  // one with installed false.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(skipped.extra));
}

}  // namespace
}  // namespace qo::checks
