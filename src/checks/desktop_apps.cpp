/*
 * Checks for two desktop programs in different ways: Windows Terminal by looking for its
 * executable, the Codex app by asking PowerShell for its package. The package query is a coroutine
 * that boils every outcome down to a package or nothing, so `check_codex_app` reports a failed
 * query just like an app that is not installed.
 */
#include "checks/desktop_apps.h"

#include <filesystem>

#include "core/logging.h"
#include "core/text.h"
#include "machine/program.h"
#include "process/run_command.h"

namespace qo::checks {
namespace {

std::string debug_exit_code(const std::optional<int32_t>& code) {
  return code ? "Some(" + std::to_string(*code) + ")" : "None";
}

}  // namespace

CheckOutcome check_windows_terminal(const CheckContext& ctx) {
  std::vector<std::filesystem::path> extra;
  // Windows keeps the launch aliases of packaged apps in this folder. It is searched in addition
  // to the session's own places, and left out when the variable is unset.
  if (auto local = ctx.env->get("LOCALAPPDATA"))
    extra.push_back(std::filesystem::path(*local) / "Microsoft" / "WindowsApps");
  if (auto found = machine::locate_program(*ctx.session, "wt", extra)) {
    const std::string path = machine::path_text(found->path);
    return CheckResult::make(CheckStatus::Pass, "windows_terminal.ok")
        .param("path", path)
        .detail(path);
  }
  return CheckResult::make(CheckStatus::Warn, "windows_terminal.missing")
      .fix(fix::OpenUrl{std::string(kWindowsTerminalDownloadUrl), "windows_terminal_download"})
      .fix(fix::Instructions{"checks:windows_terminal.instructions.install", {}})
      .fix(fix::Rerun{});
}

Task<std::optional<CodexAppPackage>> probe_codex_app(process::CommandRunner& runner) {
  process::CommandSpec spec = process::CommandSpec::powershell(std::string(kCodexAppQuery));
  spec.timeout = kCodexAppQueryLimit;
  auto outcome = co_await runner.run(std::move(spec));
  if (!outcome.ok()) co_return std::nullopt;
  // Output counts only from a run that ended by itself with code 0; a timed-out run may have
  // printed just part of it.
  if (!outcome->exitCode || *outcome->exitCode != 0 || outcome->timedOut) {
    log::get(log::kChecksCodexApp)
        ->info("codex appx probe exited with {}", debug_exit_code(outcome->exitCode));
    co_return std::nullopt;
  }
  std::vector<std::string> lines;
  for (std::string_view line : text::lines(outcome->stdout)) {
    std::string_view trimmed = text::trim(line);
    // Blank lines are dropped before counting, so the first line left is the location and the
    // second the version.
    if (!trimmed.empty()) lines.emplace_back(trimmed);
  }
  // The query prints nothing when no package matches, so success without output means not
  // installed.
  if (lines.empty()) co_return std::nullopt;
  CodexAppPackage package{lines[0], std::nullopt};
  // A location alone is enough to count as installed; the version is then left out of the result.
  if (lines.size() > 1) package.version = lines[1];
  co_return package;
}

Task<CheckOutcome> check_codex_app(const CheckContext& ctx) {
  if (auto package = co_await probe_codex_app(*ctx.runner)) {
    CheckResult result = CheckResult::make(CheckStatus::Pass, "codex_app.ok");
    result.param("path", package->location);
    if (package->version) result.param("version", *package->version);
    result.detail(package->location);
    co_return result;
  }
  const auto& app = ctx.config.codexApp;
  CheckResult result = CheckResult::make(CheckStatus::Warn, "codex_app.missing");
  result.fix(fix::Install{InstallTarget::CodexApp});
  // Only a blank id hides the store fix here. `system_uri` tests its characters when the page is
  // opened, so an id such as "ab-1" is offered and then refused.
  if (!text::trim(app.storeProductId).empty())
    result.fix(fix::OpenSystemUri{SystemUriTarget::MsStoreCodexApp});
  result.fix(fix::OpenSystemUri{SystemUriTarget::WindowsRegionSettings});
  if (std::string_view page = text::trim(app.downloadPage); !page.empty())
    result.fix(fix::OpenUrl{std::string(page), "codex_app_download"});
  result.fix(fix::Rerun{});
  co_return result;
}

}  // namespace qo::checks
