#pragma once

// Where npm puts globally installed packages and their command launchers.

#include <filesystem>
#include <optional>
#include <string>

#include "core/runtime.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "process/command_runner.h"

namespace qo::machine {

// The largest ".npmrc" read: a few settings lines, a few KiB even with registry tokens.
inline constexpr std::uint64_t kMaxNpmrcBytes = 1024 * 1024;

// npm's global prefix without running npm: NPM_CONFIG_PREFIX or npm_config_prefix of `env`
// (trimmed, not blank, "~" expanded), else the "prefix" line of the profile's ".npmrc" (a regular
// file of at most `kMaxNpmrcBytes`; anything else is passed over), else
// "{APPDATA}/npm", else "{home}/AppData/Roaming/npm"; nothing when none applies. Never fails.
std::optional<std::filesystem::path> npm_global_prefix(const platform::KnownFolders& folders,
                                                       const platform::Files& files,
                                                       const platform::Environment& env);

// npm's global prefix as "npm prefix -g" answers it (the program's own environment, 10 s), the
// first non-blank line trimmed; `npm_global_prefix` (read on the blocking pool) when npm gives no
// such answer.
Task<std::optional<std::string>> query_npm_prefix(Runtime& rt, process::CommandRunner& runner,
                                                  const platform::KnownFolders& folders,
                                                  const platform::Files& files,
                                                  const platform::Environment& env);

}  // namespace qo::machine
