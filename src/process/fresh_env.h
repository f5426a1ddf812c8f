#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/program_lookup.h"
#include "platform/registry.h"

namespace qo::process {

// An environment: name to value, ordered by name (byte order). Lookups through `env_get` and
// `env_set` ignore ASCII letter case, as a Windows session does.
using EnvMap = std::map<std::string, std::string>;

// The text values of a registry key: strings and expandable strings as written (not expanded),
// multi-strings with their parts joined by "\n"; other types are left out. A key that cannot be
// opened is the store's error.
Result<EnvMap> read_registry_values(const platform::RegistryReader& store,
                                    platform::RegistryRoot root, std::string_view key);

// The environment a newly opened terminal would get now: the machine environment, then the
// user's over it, PATH joined from both, the per-session variables of the program's environment
// `own`, and references between percent signs expanded in two passes. The references of a pass
// insert at most 16 MiB of text in all (as much as the store holds); one past that stays as
// written. Only an unreadable machine key is an error: Other "cannot read machine environment
// from registry: {system error}".
Result<EnvMap> fresh_session_env(const platform::RegistryReader& store,
                                 const platform::Environment& own);
// The same from the machine and the user environment keys' values already read
// (`read_registry_values` of each): a missing machine key has the program's environment stand in
// for it, a user key that cannot be read adds nothing.
Result<EnvMap> fresh_session_env(const Result<EnvMap>& machine_values,
                                 const Result<EnvMap>& user_values,
                                 const platform::Environment& own);

// The value of `name`: the entry of exactly that name, else the first (in map order) whose name
// equals it ignoring ASCII letter case.
std::optional<std::string> env_get(const EnvMap& env, std::string_view name);

// Replaces the value of the entry found as `env_get` finds it (the entry keeps its stored name),
// or adds `name`.
void env_set(EnvMap& env, std::string_view name, std::string value);

// The executable `program` of `files` on the PATH text `path_text`, with the extensions of the
// program's environment `own` (see `platform::search_program`).
std::optional<std::filesystem::path> resolve_program_in_path(const platform::Files& files,
                                                             std::string_view program,
                                                             std::string_view path_text,
                                                             const platform::Environment& own);

struct ExecutableLocation {
  std::filesystem::path path;
  bool on_path = false;  // found on the program's own PATH, not in one of the given folders
};

// `name` on the PATH of the program's environment `own`; else, in each folder in order, the names
// a PATH search tries (`platform::program_file_names`), the first that exists as a file. Both
// look in `files`.
std::optional<ExecutableLocation> find_executable(const platform::Files& files,
                                                  std::string_view name,
                                                  const std::vector<std::filesystem::path>& folders,
                                                  const platform::Environment& own);

// A single optional folder as the folder list `find_executable` takes.
std::vector<std::filesystem::path> option_to_vec(
    const std::optional<std::filesystem::path>& folder);

using platform::has_path_separator;
using platform::kPathListSeparator;

}  // namespace qo::process
