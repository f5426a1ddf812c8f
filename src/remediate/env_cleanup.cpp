#include "remediate/env_cleanup.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "checks/env_vars.h"
#include "core/app_error.h"
#include "core/logging.h"
#include "core/redact.h"
#include "core/text.h"
#include "core/utf8.h"
#include "platform/atomic_file.h"
#include "platform/file_lock.h"
#include "process/run_command.h"
#include "remediate/backup.h"
#include "remediate/repair_lock.h"

namespace qo::remediate {
namespace fs = std::filesystem;
using checks::EnvVarSourceKind;

const std::string_view kBroadcastScript =
    R"ps($sig = '[DllImport("user32.dll", SetLastError = true, CharSet = CharSet.Auto)] public static extern IntPtr SendMessageTimeout(IntPtr hWnd, uint Msg, UIntPtr wParam, string lParam, uint fuFlags, uint uTimeout, out UIntPtr lpdwResult);'; $t = Add-Type -MemberDefinition $sig -Name NativeMethods -Namespace Quorvalent -PassThru; [UIntPtr]$r = [UIntPtr]::Zero; [void]$t::SendMessageTimeout([IntPtr]0xffff, 0x1A, [UIntPtr]::Zero, 'Environment', 2, 5000, [ref]$r))ps";

namespace {

constexpr std::chrono::seconds kElevatedDeleteLimit{120};
constexpr std::chrono::seconds kBroadcastLimit{20};
constexpr std::string_view kNoRemovableNames = "no removable variable names given";
constexpr std::string_view kValueChanged = "value changed since the preview";
constexpr std::string_view kProcessOnly = "set only in this process; restart the launcher instead";
constexpr std::string_view kLineMoved = "line changed since the preview";

std::string label_of(const EnvCleanupItem& item) {
  return fmt::format("{} \u2190 {}", item.name, item.source.location);
}

// The system's own text of a registry failure, without the "io error: " of the error's message.
std::string system_text(const AppError& error) {
  return error.kind() == AppError::Kind::Io ? error.text() : error.message();
}

// A whole profile file, decoded (UTF-8, or UTF-16 with its byte-order mark).
Result<checks::DecodedProfile> read_profile(const platform::Files& files, const fs::path& file) {
  checks::ProfileRead read = checks::read_profile_file(files, file);
  switch (read.status) {
    case checks::ProfileReadStatus::Read: return std::move(read.profile);
    case checks::ProfileReadStatus::Unreadable:
      return read.error.value_or(AppError::io(std::make_error_code(std::errc::io_error)));
    case checks::ProfileReadStatus::Undecodable:
      return AppError::io_message("stream did not contain valid UTF-8");
    case checks::ProfileReadStatus::TooLarge:
      return platform::too_large_file_error(checks::kMaxProfileBytes);
  }
  return AppError::io(std::make_error_code(std::errc::io_error));
}

// Line `number` (from 1) of a profile as the plan shows it: without its line end.
std::optional<std::string> profile_line(const platform::Files& files, const fs::path& file,
                                        std::size_t number) {
  auto profile = read_profile(files, file);
  if (!profile.ok()) return std::nullopt;
  const auto lines = checks::profile_lines(profile->text);
  if (number == 0 || number > lines.size()) return std::nullopt;
  return std::string(lines[number - 1].body);
}

// "{path}:{line}" split into the profile file and its line number.
std::optional<std::pair<fs::path, std::size_t>> parse_location(
    std::string_view location, const std::optional<fs::path>& home) {
  const std::size_t colon = location.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view path_text = location.substr(0, colon);
  std::string_view number_text = location.substr(colon + 1);
  if (number_text.starts_with('+')) number_text.remove_prefix(1);
  if (number_text.empty()) return std::nullopt;
  std::size_t number = 0;
  auto [end, ec] =
      std::from_chars(number_text.data(), number_text.data() + number_text.size(), number);
  if (ec != std::errc() || end != number_text.data() + number_text.size()) return std::nullopt;
  if (path_text.starts_with("~/")) {
    if (!home) return std::nullopt;
    return std::make_pair(*home / fs::path(path_text.substr(2)), number);
  }
  return std::make_pair(fs::path(path_text), number);
}

EnvCleanupItem registry_item(const std::string& name, EnvVarSourceKind kind, std::string value) {
  const bool user = kind == EnvVarSourceKind::UserRegistry;
  const std::string_view location = user ? checks::kUserEnvLocation : checks::kMachineEnvLocation;
  EnvCleanupItem item;
  item.name = name;
  item.source = {kind, std::string(location)};
  item.value = std::move(value);
  item.action =
      user ? EnvCleanupAction::DeleteUserRegistry : EnvCleanupAction::DeleteMachineRegistry;
  item.displayCommand =
      user ? fmt::format("reg delete \"{}\" /v {} /f", location, name)
           : fmt::format("reg delete \"{}\" /v {} /f  (as administrator)", location, name);
  return item;
}

// What carrying out one confirmed item came to, when it did not fail.
enum class ItemOutcome { Removed, AlreadyRemoved, Changed };

// Deletes the user value while the store is held, and only while it still holds the confirmed
// value: another process may have changed or removed it since the plan was rebuilt.
Result<ItemOutcome> delete_user_value_if_unchanged(platform::RegistryStore& registry,
                                                   const EnvCleanupItem& item) {
  ItemOutcome outcome = ItemOutcome::Removed;
  Status done = registry.locked([&]() -> Status {
    auto values = checks::read_environment_values(registry, platform::RegistryRoot::CurrentUser,
                                                  platform::kUserEnvironmentKey);
    if (!values.ok()) return values.error();
    const auto stored = checks::lookup_env_value(*values, item.name);
    if (!stored) {
      outcome = ItemOutcome::AlreadyRemoved;
      return {};
    }
    if (stored != item.value) {
      outcome = ItemOutcome::Changed;
      return {};
    }
    return delete_user_env_value(registry, item.name);
  });
  if (!done.ok()) return done.error();
  return outcome;
}

Task<Result<ItemOutcome>> delete_machine_value(process::CommandRunner& runner,
                                               const std::string& name) {
  if (!checks::is_valid_env_var_name(name)) {
    co_return AppError::invalid_input(fmt::format("invalid variable name {}", name));
  }
  auto spec = process::CommandSpec::powershell(elevated_delete_script(name));
  spec.timeout = kElevatedDeleteLimit;
  auto run = co_await runner.run(std::move(spec));
  if (!run.ok()) co_return run.error();
  if (run->exitCode != 0) {
    co_return AppError::command_failed("reg.exe", run->exitCode, redact(text::trim(run->stderr)));
  }
  co_return ItemOutcome::Removed;
}

Task<Result<ItemOutcome>> carry_out(EnvCleanupContext& ctx, const EnvCleanupItem& item,
                                    const std::optional<fs::path>& home,
                                    std::vector<std::string>& backups, bool& registry_changed) {
  switch (item.action) {
    case EnvCleanupAction::DeleteUserRegistry: {
      auto deleted = co_await run_blocking(
          ctx.runtime, [&] { return delete_user_value_if_unchanged(ctx.registry, item); });
      if (deleted.ok() && *deleted == ItemOutcome::Removed) registry_changed = true;
      co_return deleted;
    }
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
    case EnvCleanupAction::None:
    case EnvCleanupAction::LaunchctlUnsetenv: break;
  }
  co_return AppError::unsupported(std::string(kProcessOnly));
}

bool same_place(const EnvCleanupItem& a, const EnvCleanupItem& b) {
  return a.name == b.name && a.source.kind == b.source.kind &&
         a.source.location == b.source.location && a.action == b.action;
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
             location == checks::kUserEnvLocation && item.value && !item.line;
    case EnvVarSourceKind::MachineRegistry:
      return item.action == EnvCleanupAction::DeleteMachineRegistry &&
             location == checks::kMachineEnvLocation && item.value && !item.line;
    case EnvVarSourceKind::Process:
      return item.action == EnvCleanupAction::None && location == "process" && item.value &&
             !item.line;
    case EnvVarSourceKind::ShellRc: {
      if (item.action != EnvCleanupAction::CommentOutRcLine || item.value) return false;
      auto place = parse_location(location, home);
      return place && place->second > 0 &&
             std::find(profiles.begin(), profiles.end(), place->first) != profiles.end();
    }
    default: return false;
  }
}

// Whether the fresh plan still finds the sent profile item's name set in the same file, on
// another line than the one the user saw.
bool still_set_in_file(const EnvCleanupItem& sent, const EnvCleanupPlan& fresh,
                       const std::optional<fs::path>& home) {
  if (sent.source.kind != EnvVarSourceKind::ShellRc) return false;
  const auto file = parse_location(sent.source.location, home);
  return std::any_of(fresh.items.begin(), fresh.items.end(), [&](const EnvCleanupItem& item) {
    if (item.name != sent.name || item.source.kind != EnvVarSourceKind::ShellRc) return false;
    const auto place = parse_location(item.source.location, home);
    return file && place && place->first == file->first;
  });
}

}  // namespace

std::vector<std::string> filter_removable_names(const std::vector<std::string>& names,
                                                const config::AppConfig& config) {
  std::vector<std::string> kept;
  for (const std::string& requested : names) {
    std::string_view name = text::trim(requested);
    // A name that is not a plain identifier cannot be named safely in a command line.
    if (name.empty() || !checks::is_conflicting_env_var_name(name) ||
        !checks::is_valid_env_var_name(name)) {
      continue;
    }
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
  auto user_read = checks::read_environment_values(registry, platform::RegistryRoot::CurrentUser,
                                                   platform::kUserEnvironmentKey);
  if (!user_read.ok()) return user_read.error();
  auto machine_read = checks::read_environment_values(
      registry, platform::RegistryRoot::LocalMachine, platform::kMachineEnvironmentKey);
  if (!machine_read.ok()) return machine_read.error();
  const auto& user = *user_read;
  const auto& machine = *machine_read;
  const auto home = folders.home();
  const auto profiles = checks::powershell_profile_paths(files, home, env);
  // What an edit killed before its rename left beside a profile goes now.
  for (const fs::path& file : profiles) platform::remove_abandoned_temp_files(file);

  EnvCleanupPlan plan;
  for (const std::string& name : kept) {
    if (auto value = checks::lookup_env_value(user, name)) {
      plan.items.push_back(registry_item(name, EnvVarSourceKind::UserRegistry, *value));
    }
    if (auto value = checks::lookup_env_value(machine, name)) {
      plan.items.push_back(registry_item(name, EnvVarSourceKind::MachineRegistry, *value));
    }
    for (const fs::path& file : profiles) {
      for (const checks::ProfileHit& hit : checks::scan_profile_lines(files, file, {name}).hits) {
        EnvCleanupItem item;
        item.name = name;
        item.source = {EnvVarSourceKind::ShellRc, checks::display_location(file, home, hit.line)};
        item.line = profile_line(files, file, hit.line);
        item.action = EnvCleanupAction::CommentOutRcLine;
        item.displayCommand = fmt::format("# comment out {} (backup first)", item.source.location);
        plan.items.push_back(std::move(item));
      }
    }
    const bool planned = std::any_of(plan.items.begin(), plan.items.end(),
                                     [&](const EnvCleanupItem& item) { return item.name == name; });
    if (auto value = env.get(name); value && !planned) {
      EnvCleanupItem item;
      item.name = name;
      item.source = {EnvVarSourceKind::Process, "process"};
      item.value = std::move(*value);
      item.action = EnvCleanupAction::None;
      plan.items.push_back(std::move(item));
    }
  }
  plan.requiresAdmin =
      std::any_of(plan.items.begin(), plan.items.end(), [](const EnvCleanupItem& item) {
        return item.action == EnvCleanupAction::DeleteMachineRegistry;
      });
  return plan;
}

Status delete_user_env_value(platform::RegistryStore& registry, std::string_view name) {
  Status deleted = registry.delete_value(platform::RegistryRoot::CurrentUser,
                                         platform::kUserEnvironmentKey, name);
  if (deleted.ok()) return deleted;
  auto key =
      registry.list_values(platform::RegistryRoot::CurrentUser, platform::kUserEnvironmentKey);
  if (!key.ok()) {
    return AppError::other(
        fmt::format("cannot open {}: {}", checks::kUserEnvLocation, system_text(key.error())));
  }
  return AppError::other(fmt::format("cannot delete {}\\{}: {}", checks::kUserEnvLocation, name,
                                     system_text(deleted.error())));
}

Result<RcLineEdit> comment_out_rc_line(platform::Files& files, const platform::Clock& clock,
                                       std::string_view location,
                                       const std::optional<fs::path>& home,
                                       std::vector<std::string>& backups,
                                       const std::optional<std::string>& expected_line) {
  auto place = parse_location(location, home);
  if (!place) return AppError::invalid_input(fmt::format("unrecognised location {}", location));
  const auto& [file, number] = *place;

  // Held from the reading to the replacement, so another process of the program cannot edit the
  // file in between; a file we may not replace is refused before anything is written.
  auto held = platform::FileEditLock::acquire(file);
  if (!held.ok()) return held.error();
  if (Status replaceable = platform::check_replaceable(file); !replaceable.ok()) {
    return replaceable.error();
  }
  auto profile = read_profile(files, file);
  if (!profile.ok()) return profile.error();
  const auto lines = checks::profile_lines(profile->text);
  if (number == 0 || number > lines.size()) {
    return AppError::invalid_input(fmt::format("{}: line not found", location));
  }

  const auto [body, end] = lines[number - 1];
  if (expected_line && body != *expected_line) {
    // The same line may set two of the confirmed variables; the first item already disabled it.
    if (body == fmt::format("{}{}", kRemovedLinePrefix, *expected_line)) {
      return RcLineEdit::AlreadyRemoved;
    }
    return RcLineEdit::Changed;
  }

  std::string edited;
  edited.reserve(profile->text.size() + kRemovedLinePrefix.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i + 1 == number) edited.append(kRemovedLinePrefix);
    edited.append(lines[i].body).append(lines[i].end);
  }

  auto backup = backup_file(files, file, checks::kMaxProfileBytes, clock.wall_now());
  if (!backup.ok()) return backup.error();
  if (*backup) backups.push_back(qo::decode_utf8_lossy((*backup)->string()));

  Status written =
      files.write_file_atomically(file, checks::encode_profile_text(edited, profile->encoding));
  if (!written.ok()) return written.error();
  return RcLineEdit::CommentedOut;
}

std::string elevated_delete_script(std::string_view name) {
  return fmt::format(
      "$p = Start-Process -FilePath reg.exe -ArgumentList @('delete','{}','/v','{}','/f') "
      "-Verb RunAs -Wait -PassThru; exit $p.ExitCode",
      checks::kMachineEnvLocation, name);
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
    logger->warn("WM_SETTINGCHANGE broadcast exited with {}: {}", code,
                 redact(text::trim(run->stderr)));
  }
}

Task<Result<EnvCleanupPlan>> plan_env_cleanup(EnvCleanupContext ctx,
                                              std::vector<std::string> names) {
  co_return co_await run_blocking(ctx.runtime, [&] {
    return build_env_cleanup_plan(ctx.config, names, ctx.registry, ctx.folders, ctx.files, ctx.env);
  });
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
  const auto profiles = checks::powershell_profile_candidates(home, ctx.env);
  for (const EnvCleanupItem& sent : plan.items) {
    if (!plannable(sent, removable, profiles, home)) {
      co_return AppError::invalid_input(
          fmt::format("the clean-up plan does not match what was previewed: {}", label_of(sent)));
    }
  }

  EnvCleanupResult result;
  bool registry_changed = false;
  auto logger = log::get(log::kRemediate);
  for (const EnvCleanupItem& sent : plan.items) {
    const std::string label = label_of(sent);
    auto match = std::find_if(fresh->items.begin(), fresh->items.end(),
                              [&](const EnvCleanupItem& item) { return same_place(item, sent); });
    if (match == fresh->items.end()) {
      // Gone from its place only when the name is no longer set there at all.
      if (still_set_in_file(sent, *fresh, home)) {
        result.failed.push_back(fmt::format("{}: {}", label, kLineMoved));
      } else if (sent.action != EnvCleanupAction::None) {
        result.removed.push_back(label + " (already removed)");
      }
      continue;
    }
    if (match->value != sent.value || match->line != sent.line) {
      result.failed.push_back(fmt::format("{}: {}", label, kValueChanged));
      continue;
    }

    auto outcome = co_await carry_out(ctx, sent, home, result.backups, registry_changed);
    if (!outcome.ok()) {
      result.failed.push_back(fmt::format("{}: {}", label, redact(outcome.error().message())));
      continue;
    }
    switch (*outcome) {
      case ItemOutcome::Removed:
        logger->info("env cleanup: removed {}", redact(label));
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
