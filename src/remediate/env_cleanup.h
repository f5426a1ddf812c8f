#pragma once

// The clean-up of environment variables that override the AI tools' own gateway settings. A plan
// lists every place a variable is set (user and machine registry, PowerShell profile lines, the
// program's own environment) with its full value and the command a user could run by hand; the
// apply command rebuilds the plan from the machine and removes only what is still exactly as the
// user saw it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_config.h"
#include "core/result.h"
#include "core/runtime.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/registry.h"
#include "process/command_runner.h"
#include "remediate/plans.h"
#include "remediate/profile_edit.h"
#include "secrets/mask.h"

namespace qo::remediate {

// What the clean-up commands use: the settings copy taken at the command's start, the runtime for
// blocking work, the runner of external programs, the registry, the user's folders and the files.
struct EnvCleanupContext {
  Runtime& runtime;
  process::CommandRunner& runner;
  config::AppConfig config;
  platform::RegistryStore& registry;
  const platform::KnownFolders& folders;
  platform::Files& files;
  // The program's own environment variables.
  const platform::Environment& env;
  // Names the profiles' backups.
  const platform::Clock& clock;
  // What the result's texts must not show: what the program has learned.
  SecretMask secrets;
};

// The requested names that may be cleaned up: each trimmed, kept when not empty, when it looks
// like an API key or gateway address, when it is a plain identifier (it ends up in command lines)
// and when the settings' `envVarsToInspect` lists it (ASCII letter case ignored). Request order;
// duplicates stay.
std::vector<std::string> filter_removable_names(const std::vector<std::string>& names,
                                                const config::AppConfig& config);

// The plan for the requested names, read from the machine now (the registry in one read); names
// that cannot be removed are left out. InvalidInput "no removable variable names given" when no
// name is removable.
Result<EnvCleanupPlan> build_env_cleanup_plan(const config::AppConfig& config,
                                              const std::vector<std::string>& names,
                                              const platform::RegistryStore& registry,
                                              const platform::KnownFolders& folders,
                                              const platform::Files& files,
                                              const platform::Environment& env);

// Deletes the variable from HKCU "Environment" (names compare without letter case). Errors, both
// Other: "cannot open HKCU\Environment: {system error}",
// "cannot delete HKCU\Environment\{name}: {system error}".
Status delete_user_env_value(platform::RegistryStore& registry, std::string_view name);

// The script that deletes a machine-wide variable through "reg.exe" started elevated. `name` must
// be a plain identifier; the key is a constant.
std::string elevated_delete_script(std::string_view name);

// The script that tells running programs the environment changed (WM_SETTINGCHANGE
// "Environment").
extern const std::string_view kBroadcastScript;

// Runs the broadcast (20 s limit) and waits for it. Never fails: a run that cannot start or ends
// without exit code 0 is logged at warn level.
Task<void> broadcast_setting_change(process::CommandRunner& runner);

// plan_env_cleanup (names): the plan, or InvalidInput.
Task<Result<EnvCleanupPlan>> plan_env_cleanup(EnvCleanupContext ctx,
                                              std::vector<std::string> names);

// apply_env_cleanup (plan): removes what the confirmed plan shows and the machine still holds
// unchanged; per-item outcomes in the result. An item counts as already removed only when its name
// is no longer set in that place. Fails when the plan cannot be rebuilt, and with InvalidInput,
// touching nothing, when an item names a place no plan of ours holds.
Task<Result<EnvCleanupResult>> apply_env_cleanup(EnvCleanupContext ctx, EnvCleanupPlan plan);

}  // namespace qo::remediate
