#pragma once

// The "node" and "npm" checks: both CLI tools are npm packages, so these two decide whether the
// install step can work at all.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "checks/context.h"
#include "config/app_config.h"
#include "machine/env_snapshot.h"
#include "machine/program.h"

namespace qo::checks {

// `install` Node.js, then `open_url` to the download page: the official entry's page, else the
// first entry's page, else the built-in official page.
std::vector<FixAction> node_install_fixes(const std::vector<config::MirrorEntry>& node_dist);

// A failing result for a program that ran and failed: "exitCode", "timedOut", the failure text's
// lines as details, and the fix `rerun`.
CheckResult add_run_failure_params(std::string code, const machine::version_run::Failed& failed);

// Node.js found only outside every PATH: "node.not_on_path" with `repair_path` for its folder.
CheckResult node_not_on_path_result(const std::filesystem::path& node,
                                    const machine::VersionRun& run);

Task<CheckOutcome> check_node(const CheckContext& ctx);
Task<CheckOutcome> check_npm(const CheckContext& ctx);

}  // namespace qo::checks
