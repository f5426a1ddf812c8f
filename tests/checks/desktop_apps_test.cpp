#include "checks/desktop_apps.h"

#include <gtest/gtest.h>

#include "checks/check_fixture.h"

namespace qo::checks {
namespace {

using testing::block;
using testing::CheckSandbox;
using testing::LogCapture;

std::vector<std::string> kinds(const CheckResult& r) {
  std::vector<std::string> out;
  for (const auto& f : r.fixes) out.push_back(json::write(f)["kind"].get<std::string>());
  return out;
}

// The lookup asks the context's files: the program needs no folder on the disk.
TEST(WindowsTerminalCheckTest, FoundOnPathOrInWindowsApps) {
  CheckSandbox box;
  auto files = std::make_shared<platform::MemoryFiles>();
  const auto check = [&] {
    CheckContext ctx = box.context();
    ctx.files = files;
    ctx.session = std::make_shared<machine::NewSession>(ctx.registry, ctx.env, files);
    return check_windows_terminal(ctx).result;
  };
  CheckResult missing = check();
  EXPECT_EQ(missing.status, CheckStatus::Warn);
  EXPECT_EQ(missing.code, "windows_terminal.missing");
  EXPECT_EQ(kinds(missing), (std::vector<std::string>{"open_url", "instructions", "rerun"}));
  EXPECT_EQ(std::get<fix::OpenUrl>(missing.fixes[0]).labelCode, "windows_terminal_download");
  EXPECT_EQ(std::get<fix::Instructions>(missing.fixes[1]).code,
            "checks:windows_terminal.instructions.install");

  box.env.set("LOCALAPPDATA", "/local");
  const std::string wt = "/local/Microsoft/WindowsApps/wt.exe";
  files->put_executable(wt);
  CheckResult found = check();
  EXPECT_EQ(found.code, "windows_terminal.ok");
  EXPECT_EQ(found.params.at("path"), wt);
  EXPECT_EQ(found.details, (std::vector<std::string>{wt}));

  box.env.set("PATH", "/apps");
  files->put_executable("/apps/wt.exe");
  EXPECT_EQ(check().params.at("path"), "/apps/wt.exe");
}

TEST(CodexAppCheckTest, NoPowerShellMeansMissing) {
  CheckSandbox box;  // this host has no powershell.exe
  CheckResult r = block(box.rt, check_codex_app(box.context())).result;
  EXPECT_EQ(r.status, CheckStatus::Warn);
  EXPECT_EQ(r.code, "codex_app.missing");
  EXPECT_EQ(
      json::dump(json::write(r.fixes)),
      R"([{"kind":"install","tool":"codex-app"},{"kind":"open_system_uri","uri":"ms_store_codex_app"},)"
      R"({"kind":"open_system_uri","uri":"windows_region_settings"},)"
      R"({"kind":"open_url","url":"https://chatgpt.com/download/","labelCode":"codex_app_download"},{"kind":"rerun"}])");

  box.config.codexApp.storeProductId = "  ";
  box.config.codexApp.downloadPage = "";
  EXPECT_EQ(kinds(block(box.rt, check_codex_app(box.context())).result),
            (std::vector<std::string>{"install", "open_system_uri", "rerun"}));
}

TEST(CodexAppCheckTest, ReadsThePackageQuery) {
  CheckSandbox box;
  box.program("powershell.exe",
              "[ \"$1 $2 $3 $4 $5\" = '-NoProfile -NonInteractive -ExecutionPolicy Bypass "
              "-Command' ] || exit 7\n"
              "echo; echo '  C:\\Program Files\\WindowsApps\\OpenAI.Codex_1.2.3  '; echo 1.2.3.0; "
              "echo extra");
  CheckResult ok = block(box.rt, check_codex_app(box.context())).result;
  EXPECT_EQ(ok.code, "codex_app.ok");
  EXPECT_EQ(ok.params, (std::map<std::string, std::string>{
                           {"path", "C:\\Program Files\\WindowsApps\\OpenAI.Codex_1.2.3"},
                           {"version", "1.2.3.0"}}));
  EXPECT_EQ(ok.details,
            (std::vector<std::string>{"C:\\Program Files\\WindowsApps\\OpenAI.Codex_1.2.3"}));

  box.program("powershell.exe", "echo C:\\Apps\\Codex");
  CheckResult no_version = block(box.rt, check_codex_app(box.context())).result;
  EXPECT_EQ(no_version.code, "codex_app.ok");
  EXPECT_EQ(no_version.params.count("version"), 0u);

  LogCapture logs;
  box.program("powershell.exe", "echo C:\\Apps\\Codex; exit 1");
  EXPECT_EQ(block(box.rt, check_codex_app(box.context())).result.code, "codex_app.missing");
  EXPECT_TRUE(logs.contains("codex appx probe exited with Some(1)"));
}

}  // namespace
}  // namespace qo::checks
