#pragma once

// The records of an environment-check run: one `CheckResult` per check, the facts gathered on the
// way (`OsInfo`, `ToolInfo`, `EnvVarFinding`) and the `EnvSnapshot` that holds them all. Checks
// report codes and string params, never sentences: the page builds the text.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_config.h"
#include "core/fix_action.h"
#include "core/json_record.h"
#include "core/platform_kind.h"

namespace qo::machine {

// The twelve checks, in the order of the snapshot: a result's place in the snapshot is its id's
// value. Adding a check takes its line here and its body in the runner.
QO_DEFINE_ENUM(CheckId, (Os, "os"), (WindowsTerminal, "windows_terminal"), (Node, "node"),
               (Npm, "npm"), (Codex, "codex"), (ClaudeCode, "claude_code"), (CcSwitch, "cc_switch"),
               (CodexApp, "codex_app"), (EnvVars, "env_vars"), (NetworkNpm, "network_npm"),
               (NetworkGateway, "network_gateway"), (NetworkGithub, "network_github"))

// Every check in snapshot order. Log lines name a check by its identifier ("NetworkGateway").
inline constexpr auto kAllCheckIds = enum_values<CheckId>();

enum class CheckStatus { Pass, Warn, Fail, Skipped };
QO_ENUM(CheckStatus, (Pass, "pass"), (Warn, "warn"), (Fail, "fail"), (Skipped, "skipped"))

// One check's verdict. A check body fills status, code, params, details and fixes; the runner
// sets `id` and `durationMs`.
struct CheckResult {
  CheckId id = CheckId::Os;
  CheckStatus status = CheckStatus::Pass;
  std::string code;
  std::map<std::string, std::string> params;
  std::vector<std::string> details;
  std::vector<FixAction> fixes;
  uint64_t durationMs = 0;

  // A result with that status and code and nothing else yet.
  static CheckResult make(CheckStatus status, std::string code);

  // Sets a param (a key set twice keeps the later value).
  CheckResult& param(std::string key, std::string value) &;
  CheckResult&& param(std::string key, std::string value) &&;
  // Appends a detail line.
  CheckResult& detail(std::string line) &;
  CheckResult&& detail(std::string line) &&;
  // Appends a fix.
  CheckResult& fix(FixAction action) &;
  CheckResult&& fix(FixAction action) &&;

  bool operator==(const CheckResult&) const = default;
};
QO_RECORD(CheckResult, id, status, code, params, details, fixes, durationMs)

struct OsInfo {
  Platform platform = Platform::Windows;
  std::string version;
  std::optional<uint64_t> build;
  std::string arch;
  std::string shell;
  std::string homeDir;
  std::optional<bool> isAdmin;
  bool operator==(const OsInfo&) const = default;
};
QO_RECORD(OsInfo, platform, version, build, arch, shell, homeDir, isAdmin)

struct ToolInfo {
  config::ToolKind id = config::ToolKind::Codex;
  bool installed = false;
  std::optional<std::string> version;
  std::optional<std::string> path;
  bool onPath = false;
  std::optional<std::string> npmGlobalBin;
  bool operator==(const ToolInfo&) const = default;
};
QO_RECORD(ToolInfo, id, installed, version, path, onPath, npmGlobalBin)

enum class EnvVarSourceKind { Process, UserRegistry, MachineRegistry, ShellRc, Launchctl };
QO_ENUM(EnvVarSourceKind, (Process, "process"), (UserRegistry, "user_registry"),
        (MachineRegistry, "machine_registry"), (ShellRc, "shell_rc"), (Launchctl, "launchctl"))

struct EnvVarSource {
  EnvVarSourceKind kind = EnvVarSourceKind::Process;
  std::string location;
  bool operator==(const EnvVarSource&) const = default;
};
QO_RECORD(EnvVarSource, kind, location)

struct EnvVarFinding {
  std::string name;
  bool presentInSession = false;
  std::optional<std::string> valueMasked;  // never the value itself
  std::vector<EnvVarSource> sources;
  bool operator==(const EnvVarFinding&) const = default;
};
QO_RECORD(EnvVarFinding, name, presentInSession, valueMasked, sources)

struct EnvSnapshot {
  OsInfo os;
  std::vector<ToolInfo> tools;
  std::vector<EnvVarFinding> envVars;
  std::vector<CheckResult> checks;
  CheckStatus overall = CheckStatus::Skipped;
  std::string generatedAt;
  bool operator==(const EnvSnapshot&) const = default;
};
QO_RECORD(EnvSnapshot, os, tools, envVars, checks, overall, generatedAt)

// The JSON form of a check's result in its progress event.
json::Value serialize_check_result(const CheckResult& result);

// The worst status among those that are not "skipped" (pass < warn < fail); "skipped" when every
// status is "skipped" or there is none.
CheckStatus overall_status(const std::vector<CheckResult>& results);

}  // namespace qo::machine
