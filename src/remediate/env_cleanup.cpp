#include "remediate/env_cleanup.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/app_error.h"
#include "core/logging.h"
#include "core/text.h"
#include "machine/env_sources.h"
#include "process/run_command.h"
#include "remediate/registry_failure.h"
#include "remediate/repair_lock.h"

namespace qo::remediate {
namespace fs = std::filesystem;
using machine::EnvVarSourceKind;

const std::string_view kBroadcastScript =
    R"ps($sig = '[DllImport("user32.dll", SetLastError = true, CharSet = CharSet.Auto)] public static extern IntPtr SendMessageTimeout(IntPtr hWnd, uint Msg, UIntPtr wParam, string lParam, uint fuFlags, uint uTimeout, out UIntPtr lpdwResult);'; $t = Add-Type -MemberDefinition $sig -Name NativeMethods -Namespace Quorvalent -PassThru; [UIntPtr]$r = [UIntPtr]::Zero; [void]$t::SendMessageTimeout([IntPtr]0xffff, 0x1A, [UIntPtr]::Zero, 'Environment', 2, 5000, [ref]$r))ps";

namespace {

constexpr std::chrono::seconds kElevatedDeleteLimit{120};
constexpr std::chrono::seconds kBroadcastLimit{20};
constexpr std::string_view kValueChanged = "value changed since the preview";
constexpr std::string_view kProcessOnly = "set only in this process; restart the launcher instead";
constexpr std::string_view kLineMoved = "line changed since the preview";

std::string label_of(const EnvCleanupItem& item) {
  return fmt::format("{} \u2190 {}", item.name, item.source.location);
}

// The failure to delete the user value `name`.
AppError delete_failure(std::string_view name, const AppError& error) {
  return AppError::other(
      fmt::format("cannot delete {}\\{}: {}", machine::kUserEnvLocation, name, system_text(error)));
}

// What carrying out one confirmed item came to, when it did not fail.
enum class ItemOutcome { Removed, AlreadyRemoved, Changed };

// Deletes the user value from `store` only while it still holds the confirmed value: another
// process may have changed or removed it since the plan was rebuilt.
Result<ItemOutcome> delete_user_value_if_unchanged(platform::RegistryStore& store,
                                                   const EnvCleanupItem& item) {
  auto read = machine::read_user_env_value(store, item.name);
  if (!read.ok()) return read.error();
  const std::optional<std::string>& stored = *read;
  if (!stored) return ItemOutcome::AlreadyRemoved;
  if (stored != item.value) return ItemOutcome::Changed;
  if (Status deleted = delete_user_env_value(store, item.name); !deleted.ok()) {
    return deleted.error();
  }
  return ItemOutcome::Removed;
}

// Deletes the confirmed user values in one change of the store, held against every other change:
// one read and one write however many there are. The outcome of each, in the items' order.
std::vector<Result<ItemOutcome>> delete_user_values_if_unchanged(
    platform::RegistryStore& registry, const std::vector<const EnvCleanupItem*>& items) {
  std::vector<Result<ItemOutcome>> outcomes(items.size());
  bool looked = false;
  Status done = registry.update([&](platform::RegistryStore& store) -> Status {
    looked = true;
    for (std::size_t i = 0; i < items.size(); ++i) {
      outcomes[i] = delete_user_value_if_unchanged(store, *items[i]);
    }
    return {};
  });
  if (done.ok()) return outcomes;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!looked) {
      // The store could not be held: nothing was looked at.
      outcomes[i] = done.error();
    } else if (outcomes[i].ok() && *outcomes[i] == ItemOutcome::Removed) {
      // What was deleted could not be written back.
      outcomes[i] = delete_failure(items[i]->name, done.error());
    }
  }
  return outcomes;
}

Task<Result<ItemOutcome>> delete_machine_value(process::CommandRunner& runner,
                                               const std::string& name) {
  if (!machine::is_valid_env_var_name(name)) {
    co_return AppError::invalid_input(fmt::format("invalid variable name {}", name));
  }
  auto spec = process::CommandSpec::powershell(elevated_delete_script(name));
  spec.timeout = kElevatedDeleteLimit;
  auto run = co_await runner.run(std::move(spec));
  if (!run.ok()) co_return run.error();
  if (run->exitCode != 0) {
    co_return AppError::command_failed("reg.exe", run->exitCode,
                                       std::string(text::trim(run->stderr)));
  }
  co_return ItemOutcome::Removed;
}

Task<Result<ItemOutcome>> carry_out(EnvCleanupContext& ctx, const EnvCleanupItem& item,
                                    const std::optional<fs::path>& home,
                                    std::vector<std::string>& backups, bool& registry_changed) {
  switch (item.action) {
    case EnvCleanupAction::DeleteMachineRegistry: {
      auto deleted = co_await delete_machine_value(ctx.runner, item.name);
      if (deleted.ok()) registry_changed = true;
      co_return deleted;
    }
    case EnvCleanupAction::CommentOutRcLine: {
      auto edit = co_await run_blocking(ctx.runtime, [&] {
        return comment_out_rc_line(ctx.files, ctx.clock, item.source.location, home, backups,
                                   item.line);
      });
      if (!edit.ok()) co_return edit.error();
      switch (*edit) {
        case RcLineEdit::CommentedOut: co_return ItemOutcome::Removed;
        case RcLineEdit::AlreadyRemoved: co_return ItemOutcome::AlreadyRemoved;
        case RcLineEdit::Changed: co_return ItemOutcome::Changed;
      }
      co_return ItemOutcome::Changed;
    }
    // The user values are deleted all at once, before the items are carried out one by one.
    case EnvCleanupAction::DeleteUserRegistry:
    case EnvCleanupAction::None:
    case EnvCleanupAction::LaunchctlUnsetenv: break;
  }
  co_return AppError::unsupported(std::string(kProcessOnly));
}

bool same_place(const EnvCleanupItem& a, const EnvCleanupItem& b) {
  return a.name == b.name && a.source.kind == b.source.kind &&
         a.source.location == b.source.location && a.action == b.action;
}

// The fresh plan's item in the sent item's place, if there is one.
const EnvCleanupItem* fresh_match(const EnvCleanupItem& sent, const EnvCleanupPlan& fresh) {
  auto match = std::find_if(fresh.items.begin(), fresh.items.end(),
                            [&](const EnvCleanupItem& item) { return same_place(item, sent); });
  return match == fresh.items.end() ? nullptr : &*match;
}

// Whether the sent item is still exactly as the user saw it, so that it is carried out.
bool unchanged(const EnvCleanupItem& sent, const EnvCleanupItem* match) {
  return match != nullptr && match->value == sent.value && match->line == sent.line;
}

// Whether a sent item names a place the way a plan of ours does: a removable name, the action and
// location that belong to its kind, and a value or line only where the kind carries one. Anything
// else was not made by the planner.
bool plannable(const EnvCleanupItem& item, const std::vector<std::string>& removable,
               const std::vector<fs::path>& profiles, const std::optional<fs::path>& home) {
  if (std::find(removable.begin(), removable.end(), item.name) == removable.end()) return false;
  const std::string& location = item.source.location;
  switch (item.source.kind) {
    case EnvVarSourceKind::UserRegistry:
      return item.action == EnvCleanupAction::DeleteUserRegistry &&
             location == machine::kUserEnvLocation && item.value && !item.line;
    case EnvVarSourceKind::MachineRegistry:
      return item.action == EnvCleanupAction::DeleteMachineRegistry &&
             location == machine::kMachineEnvLocation && item.value && !item.line;
    case EnvVarSourceKind::Process:
      return item.action == EnvCleanupAction::None && location == "process" && item.value &&
             !item.line;
    case EnvVarSourceKind::ShellRc: {
      if (item.action != EnvCleanupAction::CommentOutRcLine || item.value) return false;
      auto place = machine::parse_location(location, home);
      return place && place->line > 0 &&
             std::find(profiles.begin(), profiles.end(), place->file) != profiles.end();
    }
    default: return false;
  }
}

// Whether the fresh plan still finds the sent profile item's name set in the same file, on
// another line than the one the user saw.
bool still_set_in_file(const EnvCleanupItem& sent, const EnvCleanupPlan& fresh,
                       const std::optional<fs::path>& home) {
  if (sent.source.kind != EnvVarSourceKind::ShellRc) return false;
  const auto file = machine::parse_location(sent.source.location, home);
  return std::any_of(fresh.items.begin(), fresh.items.end(), [&](const EnvCleanupItem& item) {
    if (item.name != sent.name || item.source.kind != EnvVarSourceKind::ShellRc) return false;
    const auto place = machine::parse_location(item.source.location, home);
    return file && place && place->file == file->file;
  });
}

}  // namespace

Status delete_user_env_value(platform::RegistryStore& registry, std::string_view name) {
  Status deleted = registry.delete_value(platform::RegistryRoot::CurrentUser,
                                         platform::kUserEnvironmentKey, name);
  if (deleted.ok()) return deleted;
  auto key =
      registry.list_values(platform::RegistryRoot::CurrentUser, platform::kUserEnvironmentKey);
  if (!key.ok()) {
    return AppError::other(
        fmt::format("cannot open {}: {}", machine::kUserEnvLocation, system_text(key.error())));
  }
  return delete_failure(name, deleted.error());
}

std::string elevated_delete_script(std::string_view name) {
  return fmt::format(
      "$p = Start-Process -FilePath reg.exe -ArgumentList @('delete','{}','/v','{}','/f') "
      "-Verb RunAs -Wait -PassThru; exit $p.ExitCode",
      machine::kMachineEnvLocation, name);
}

Task<void> broadcast_setting_change(process::CommandRunner& runner) {
  auto spec = process::CommandSpec::powershell(std::string(kBroadcastScript));
  spec.timeout = kBroadcastLimit;
  auto run = co_await runner.run(std::move(spec));
  auto logger = log::get(log::kRemediate);
  if (!run.ok()) {
    logger->warn("WM_SETTINGCHANGE broadcast failed: {}", run.error().message());
    co_return;
  }
  if (run->exitCode != 0) {
    std::string code = run->exitCode ? fmt::format("Some({})", *run->exitCode) : "None";
    logger->warn("WM_SETTINGCHANGE broadcast exited with {}: {}", code, text::trim(run->stderr));
  }
}

Task<Result<EnvCleanupResult>> apply_env_cleanup(EnvCleanupContext ctx, EnvCleanupPlan plan) {
  // Held to the end, so no other repair edits the registry or a profile between the comparison
  // with the confirmed plan and the edit.
  auto held = co_await machine_repair_lock().acquire();

  std::vector<std::string> names;
  for (const EnvCleanupItem& item : plan.items) names.push_back(item.name);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());

  auto fresh = co_await run_blocking(ctx.runtime, [&] {
    return build_env_cleanup_plan(ctx.config, names, ctx.registry, ctx.folders, ctx.files, ctx.env);
  });
  if (!fresh.ok()) co_return fresh.error();
  const auto home = ctx.folders.home();

  // A plan that names places no plan of ours can hold was changed on its way back: nothing of it
  // is carried out, and nothing is reported as removed.
  const auto removable = filter_removable_names(names, ctx.config);
  const auto profiles = machine::powershell_profile_candidates(home, ctx.env);
  for (const EnvCleanupItem& sent : plan.items) {
    if (!plannable(sent, removable, profiles, home)) {
      co_return AppError::invalid_input(
          fmt::format("the clean-up plan does not match what was previewed: {}",
                      text::head(label_of(sent), text::kQuotedHeadChars)));
    }
  }

  // The user values go in one change of the store.
  std::vector<const EnvCleanupItem*> user_deletions;
  for (const EnvCleanupItem& sent : plan.items) {
    if (sent.action == EnvCleanupAction::DeleteUserRegistry &&
        unchanged(sent, fresh_match(sent, *fresh))) {
      user_deletions.push_back(&sent);
    }
  }
  // What came of each, by the item it was sent for.
  std::unordered_map<const EnvCleanupItem*, Result<ItemOutcome>> user_outcomes;
  if (!user_deletions.empty()) {
    std::vector<Result<ItemOutcome>> outcomes = co_await run_blocking(
        ctx.runtime, [&] { return delete_user_values_if_unchanged(ctx.registry, user_deletions); });
    for (std::size_t i = 0; i < user_deletions.size(); ++i) {
      user_outcomes.emplace(user_deletions[i], std::move(outcomes[i]));
    }
  }

  EnvCleanupResult result;
  bool registry_changed = false;
  auto logger = log::get(log::kRemediate);
  for (const EnvCleanupItem& sent : plan.items) {
    const std::string label = label_of(sent);
    const EnvCleanupItem* match = fresh_match(sent, *fresh);
    if (match == nullptr) {
      // Gone from its place only when the name is no longer set there at all.
      if (still_set_in_file(sent, *fresh, home)) {
        result.failed.push_back(fmt::format("{}: {}", label, kLineMoved));
      } else if (sent.action != EnvCleanupAction::None) {
        result.removed.push_back(label + " (already removed)");
      }
      continue;
    }
    if (!unchanged(sent, match)) {
      result.failed.push_back(fmt::format("{}: {}", label, kValueChanged));
      continue;
    }

    Result<ItemOutcome> outcome;
    if (sent.action == EnvCleanupAction::DeleteUserRegistry) {
      outcome = std::move(user_outcomes.at(&sent));
      if (outcome.ok() && *outcome == ItemOutcome::Removed) registry_changed = true;
    } else {
      outcome = co_await carry_out(ctx, sent, home, result.backups, registry_changed);
    }
    if (!outcome.ok()) {
      result.failed.push_back(
          ctx.secrets.mask(fmt::format("{}: {}", label, outcome.error().message())));
      continue;
    }
    switch (*outcome) {
      case ItemOutcome::Removed:
        logger->info("env cleanup: removed {}", label);
        result.removed.push_back(label);
        break;
      case ItemOutcome::AlreadyRemoved:
        result.removed.push_back(label + " (already removed)");
        break;
      case ItemOutcome::Changed:
        result.failed.push_back(fmt::format("{}: {}", label, kValueChanged));
        break;
    }
  }

  if (registry_changed) co_await broadcast_setting_change(ctx.runner);
  co_return result;
}

}  // namespace qo::remediate
