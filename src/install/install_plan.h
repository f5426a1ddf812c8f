#pragma once

// The plan of one install as the user sees it before confirming: the exact command line that will
// run, or a page to download from when nothing can run. A plan is a value: the page keeps it and
// sends it back unchanged to start_install, which checks it again before anything runs.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_config.h"
#include "core/install_target.h"
#include "core/json_record.h"
#include "core/result.h"
#include "machine/mirrors.h"
#include "process/command.h"
#include "secrets/mask.h"

namespace qo::install {

struct InstallPlan {
  InstallTarget target = InstallTarget::Node;
  // The program to run; empty when the plan runs nothing.
  std::string program;
  std::vector<std::string> args;
  // Extra variables for the program; always empty in the plans this program makes.
  std::map<std::string, std::string> env;
  // `display_command` of program and arguments, as the command that made the plan showed it; empty
  // when nothing runs. For people only: start_install neither trusts nor compares it.
  std::string displayCommand;
  // The npm registry chosen for an npm install.
  std::optional<config::MirrorEntry> registry;
  // The run is expected to need administrator rights (shown to the user; nothing asks for them).
  bool requiresAdmin = false;
  // Names the page's text that explains the plan.
  std::string explanationCode;
  // Where the user is sent when nothing runs.
  std::optional<std::string> downloadUrl;
  // The downloaded installer a run plan executes.
  std::optional<std::string> installerPath;
};
QO_RECORD(InstallPlan, target, program, args, env, displayCommand, registry, requiresAdmin,
          explanationCode, downloadUrl, installerPath)

// start_install's answer: the new job's id and what it installs.
struct InstallJob {
  std::string jobId;
  InstallTarget target = InstallTarget::Node;
};
QO_RECORD(InstallJob, jobId, target)

// The explanation codes of the plans.
inline constexpr std::string_view kNpmGlobalCode = "npm_global";
inline constexpr std::string_view kNodeDownloadPageCode = "node.download_page";
inline constexpr std::string_view kCcSwitchDownloadCode = "cc_switch.download";
inline constexpr std::string_view kCodexAppDownloadCode = "codex_app.download";
inline constexpr std::string_view kNodeMsiCode = "node.msi";
inline constexpr std::string_view kCodexAppMsixCode = "codex_app.msix";

// The program and its arguments as people read them, joined by single blanks, as `mask` shows the
// text. Each is shown unchanged, unless it is empty or holds white space (Unicode White_Space) or
// a double quote; then it is wrapped in double quotes, each inner double quote preceded by a
// backslash (backslashes are never doubled). The login of each address an argument holds is
// masked as a request reads the address (its password may hold a blank or a quote: the argument
// is quoted as it reads with the login masked), in one pass with every secret the mask knows, then
// the patterns. Only for display: the runner always receives the program and arguments as a
// list. The plan's own text; start_install shows the job's command made again with the mask it
// starts with.
std::string display_command(const process::CommandSpec& spec, const SecretMask& mask);

// A plan that runs nothing and names where to download from.
InstallPlan info_only_plan(InstallTarget target, std::string_view explanation_code,
                           std::optional<std::string> download_url);

// "npm install -g <package> --registry <url>" for a command-line tool, with the package of the
// settings' entry for `tool` and the chosen registry's address as configured; only the displayed
// command, shown by `mask`, masks its password. A tool missing from the settings is
// AppError::Config "tool {} is not configured".
Result<InstallPlan> npm_install_plan(InstallTarget target, config::ToolKind tool,
                                     const std::vector<config::ToolSpec>& tools,
                                     const machine::MirrorSelection& selection,
                                     const std::string& npm, bool writable, const SecretMask& mask);

// True when the program's file name, lower-cased (ASCII) and without its last extension, is
// `name`: "C:\\nodejs\\NPM.CMD" is npm.
bool program_stem_is(std::string_view program, std::string_view name);

}  // namespace qo::install
