#pragma once

// plan_install: what installing one target would run, with the npm registry chosen by probing,
// and whether npm's global folder is writable for this user.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/install_target.h"
#include "core/result.h"
#include "core/runtime.h"
#include "install/context.h"
#include "install/install_plan.h"

namespace qo::install {

// Probes the mirrors (avoiding the npm registry of id `exclude_registry`), finds npm, asks npm
// for its global prefix and tests that folder, for every target; then builds the target's plan:
// an npm global install for the two tools, a plan that runs nothing for the others.
Task<Result<InstallPlan>> plan_install(InstallContext ctx, InstallTarget target,
                                       std::optional<std::string> exclude_registry);

// The usual Node.js install folders that may hold npm without being on a PATH, each only when
// its variable is set: {ProgramFiles}/nodejs, {ProgramFiles(x86)}/nodejs, {ProgramW6432}/nodejs,
// {LOCALAPPDATA}/Programs/nodejs; the variables are those of `env`.
std::vector<std::filesystem::path> npm_install_folders(const platform::Environment& env);

struct PrefixProbe {
  // The folder in which a file was tried.
  std::filesystem::path tested;
  bool writable = false;
};

// Whether this user can write into npm's global prefix `prefix`: a new file is created (never
// over an existing one) in "<prefix>/node_modules", else the prefix, else its nearest existing
// ancestor, and removed again.
PrefixProbe probe_prefix_writable(platform::Files& files, const std::filesystem::path& prefix);

}  // namespace qo::install
