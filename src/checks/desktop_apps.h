#pragma once

// Two recommended components: Windows Terminal and the Codex desktop app (the app package
// "OpenAI.Codex"). A missing one is a warning with fixes, never a failure.

#include <optional>
#include <string>

#include "checks/context.h"
#include "machine/env_snapshot.h"

namespace qo::checks {

// The vendor's short link to the Windows Terminal download.
inline constexpr std::string_view kWindowsTerminalDownloadUrl = "https://aka.ms/terminal";

// The PowerShell query for the newest installed version of the app package: its install location
// and its version on two lines.
inline constexpr std::string_view kCodexAppQuery =
    "$p = Get-AppxPackage -Name OpenAI.Codex | Sort-Object Version -Descending | "
    "Select-Object -First 1; if ($p) { Write-Output $p.InstallLocation; Write-Output $p.Version }";

inline constexpr std::chrono::seconds kCodexAppQueryLimit{90};

struct CodexAppPackage {
  std::string location;
  std::optional<std::string> version;
};

// The installed Codex desktop app, or nothing when it is not installed or the query failed.
Task<std::optional<CodexAppPackage>> probe_codex_app(process::CommandRunner& runner);

CheckOutcome check_windows_terminal(const CheckContext& ctx);
Task<CheckOutcome> check_codex_app(const CheckContext& ctx);

}  // namespace qo::checks
