/*
 * Turns requested variable names into a clean-up plan, changing nothing on the machine. The names
 * are filtered first, then the registry and the profiles are read once for all of them. For each
 * kept name the finds go into the plan in a fixed order: user registry, machine registry, profile
 * lines, and the process environment only when the plan holds nothing for that name. The coroutine
 * at the end runs the same build as blocking work.
 */
#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "core/app_error.h"
#include "core/text.h"
#include "machine/env_sources.h"
#include "remediate/env_cleanup.h"

namespace qo::remediate {
namespace fs = std::filesystem;
using machine::EnvVarSourceKind;

namespace {

constexpr std::string_view kNoRemovableNames = "no removable variable names given";

// The location serves both as the item's source and as the key in the shown command, so the two
// cannot disagree.
EnvCleanupItem registry_item(const std::string& name, EnvVarSourceKind kind, std::string value) {
  const bool user = kind == EnvVarSourceKind::UserRegistry;
  const std::string_view location = user ? machine::kUserEnvLocation : machine::kMachineEnvLocation;
  EnvCleanupItem item;
  item.name = name;
  item.source = {kind, std::string(location)};
  item.value = std::move(value);
  item.action =
      user ? EnvCleanupAction::DeleteUserRegistry : EnvCleanupAction::DeleteMachineRegistry;
  // The name stands unquoted in the command, which relies on the filter having let only plain
  // identifiers through.
  item.displayCommand =
      user ? fmt::format("reg delete \"{}\" /v {} /f", location, name)
           : fmt::format("reg delete \"{}\" /v {} /f  (as administrator)", location, name);
  return item;
}

// Carries the text of the line instead of a value, which stays unset.
EnvCleanupItem profile_item(const std::string& name, const machine::ProfileAssignment& found) {
  EnvCleanupItem item;
  item.name = name;
  item.source = {EnvVarSourceKind::ShellRc, found.location};
  item.line = found.line;
  item.action = EnvCleanupAction::CommentOutRcLine;
  item.displayCommand = fmt::format("# comment out {} (backup first)", item.source.location);
  return item;
}

}  // namespace

std::vector<std::string> filter_removable_names(const std::vector<std::string>& names,
                                                const config::AppConfig& config) {
  std::vector<std::string> kept;
  for (const std::string& requested : names) {
    // A view into `requested`; the copy is made only when the name is kept.
    std::string_view name = text::trim(requested);
    // A name that is not a plain identifier cannot be named safely in a command line.
    if (name.empty() || !machine::is_conflicting_env_var_name(name) ||
        !machine::is_valid_env_var_name(name)) {
      continue;
    }
    // A watched "FOO_API_KEY" also admits a requested "foo_api_key", which is kept in the spelling
    // of the request.
    const bool listed =
        std::any_of(config.envVarsToInspect.begin(), config.envVarsToInspect.end(),
                    [&](const std::string& watched) { return text::iequals_ascii(watched, name); });
    if (listed) kept.emplace_back(name);
  }
  return kept;
}

Result<EnvCleanupPlan> build_env_cleanup_plan(const config::AppConfig& config,
                                              const std::vector<std::string>& names,
                                              const platform::RegistryStore& registry,
                                              const platform::KnownFolders& folders,
                                              const platform::Files& files,
                                              const platform::Environment& env) {
  const std::vector<std::string> kept = filter_removable_names(names, config);
  if (kept.empty()) return AppError::invalid_input(std::string(kNoRemovableNames));

  // A store that cannot be read fails the plan: it must not read as a machine without values.
  auto stored = machine::read_registry_environment(*registry.read_all());
  if (!stored.ok()) return stored.error();
  const auto home = folders.home();
  const auto profiles = machine::powershell_profile_paths(files, home, env);

  // Each profile is read once, for all the names.
  std::vector<std::vector<machine::ProfileAssignment>> assigned;
  for (const fs::path& file : profiles) {
    // One search covers all kept names, so a file's list can mix assignments of several variables;
    // the loop below sorts them out by name.
    assigned.push_back(machine::find_profile_assignments(files, file, home, kept));
  }

  EnvCleanupPlan plan;
  // A name requested twice is looked up twice, so its registry and profile items appear twice.
  for (const std::string& name : kept) {
    if (auto value = machine::lookup_env_value(stored->user, name)) {
      plan.items.push_back(registry_item(name, EnvVarSourceKind::UserRegistry, *value));
    }
    if (auto value = machine::lookup_env_value(stored->machine, name)) {
      plan.items.push_back(registry_item(name, EnvVarSourceKind::MachineRegistry, *value));
    }
    for (const auto& in_file : assigned) {
      for (const auto& found : in_file) {
        if (text::iequals_ascii(found.name, name)) plan.items.push_back(profile_item(name, found));
      }
    }
    // Exact comparison is enough because each item carries the spelling of `name` itself.
    const bool planned = std::any_of(plan.items.begin(), plan.items.end(),
                                     [&](const EnvCleanupItem& item) { return item.name == name; });
    // The process value is listed only when no stored place was found for it. Its action is None
    // and its command stays empty.
    if (auto value = env.get(name); value && !planned) {
      EnvCleanupItem item;
      item.name = name;
      item.source = {EnvVarSourceKind::Process, "process"};
      item.value = std::move(*value);
      item.action = EnvCleanupAction::None;
      plan.items.push_back(std::move(item));
    }
  }
  // A single machine-wide item is enough: one user item plus one machine item gives true, profile
  // and process items alone give false.
  plan.requiresAdmin =
      std::any_of(plan.items.begin(), plan.items.end(), [](const EnvCleanupItem& item) {
        return item.action == EnvCleanupAction::DeleteMachineRegistry;
      });
  return plan;
}

Task<Result<EnvCleanupPlan>> plan_env_cleanup(EnvCleanupContext ctx,
                                              std::vector<std::string> names) {
  // The lambda may capture by reference because `ctx` and `names` live in the coroutine's frame,
  // which lasts until the awaited work is done.
  co_return co_await run_blocking(ctx.runtime, [&] {
    return build_env_cleanup_plan(ctx.config, names, ctx.registry, ctx.folders, ctx.files, ctx.env);
  });
}

}  // namespace qo::remediate
