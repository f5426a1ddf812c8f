#pragma once

// The PATH repair: appends one folder to the user's own PATH (the "Path" value of HKCU
// "Environment", written as REG_EXPAND_SZ) after the user saw the equivalent "reg add" command.
// The machine-wide PATH is never touched.

#include <string>
#include <string_view>

#include "core/result.h"
#include "core/runtime.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "process/command_runner.h"
#include "remediate/plans.h"

namespace qo::remediate {

// What the PATH repair commands use: the runtime and the registry (the fresh-session PATH is
// built from the registry too), and the files where the folder must exist.
struct PathRepairContext {
  Runtime& runtime;
  process::CommandRunner& runner;
  platform::RegistryStore& registry;
  const platform::Files& files;
  // The program's own environment (what a new session takes its per-session variables from).
  const platform::Environment& env;
};

// The location the repair writes, as plans and results name it.
inline constexpr std::string_view kUserPathLocation = "HKCU\\Environment\\Path";

// The comparison form of a PATH entry: trimmed, surrounding double quotes and trailing "/" and
// "\" removed, "\" turned into "/", ASCII letters lowered.
std::string normalize_path_entry(std::string_view entry);

// True when an entry of `path_text` (split at the PATH list separator, empty entries included)
// has the folder's comparison form; also true for a folder whose comparison form is empty.
bool path_contains_dir(std::string_view path_text, std::string_view dir);

// The value with trailing separators removed, then the separator and the folder; the folder alone
// when nothing remains.
std::string append_path_entry(std::string_view current, std::string_view dir);

// The user's Path as stored (references between percent signs not expanded), whatever its type;
// empty when the key or the value is missing. A store that cannot be read is its error.
Result<std::string> read_user_path(const platform::RegistryReader& registry);

// Writes the user's Path as REG_EXPAND_SZ. Other "cannot open HKCU\Environment: {error}" when the
// key cannot be opened, "cannot write HKCU\Environment\Path: {error}" when the write fails.
Status write_user_path(platform::RegistryStore& registry, std::string_view value);

// True when the PATH a new terminal would get holds the folder; false when that environment
// cannot be built or has no PATH. The program's own environment is `own`.
bool fresh_session_path_contains(const platform::RegistryReader& registry,
                                 const platform::Environment& own, std::string_view dir);

// The plan for one folder. InvalidInput "directory is empty", "directory must not contain
// {separator} or a double quote", "directory must be an absolute path" or
// "directory does not exist: {dir}". The store is read once, once the folder passed these checks.
Result<PathRepairPlan> build_path_repair_plan(const platform::RegistryStore& registry,
                                              const platform::Files& files,
                                              const platform::Environment& env,
                                              std::string_view dir);

// plan_path_repair (dir): the plan, or InvalidInput.
Task<Result<PathRepairPlan>> plan_path_repair(PathRepairContext ctx, std::string dir);

// apply_path_repair (plan): rebuilds the plan and refuses one whose command differs from the
// confirmed one; writes exactly the confirmed value unless the folder is already present. The
// plan is rebuilt and the value written while the store is held, from one read of it.
Task<Result<PathRepairResult>> apply_path_repair(PathRepairContext ctx, PathRepairPlan plan);

}  // namespace qo::remediate
