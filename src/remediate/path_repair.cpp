#include "remediate/path_repair.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "core/app_error.h"
#include "core/ascii.h"
#include "core/logging.h"
#include "core/text.h"
#include "platform/program_lookup.h"
#include "process/fresh_env.h"
#include "remediate/env_cleanup.h"
#include "remediate/registry_failure.h"
#include "remediate/repair_lock.h"

namespace qo::remediate {
namespace fs = std::filesystem;
using platform::kPathListSeparator;

namespace {

constexpr std::string_view kPlanMismatch =
    "PATH repair plan does not match the current machine state";

// A plan together with the stored value it was built from and the value it shows.
struct BuiltPathRepair {
  PathRepairPlan plan;
  std::string current;
  std::string new_value;
};

// The folder asked for, trimmed, or why it cannot be added.
Result<std::string> checked_dir(const platform::Files& files, std::string_view requested) {
  std::string dir(text::trim(requested));
  if (dir.empty()) return AppError::invalid_input("directory is empty");
  // Such a folder would put entries on the PATH that the user never saw in the plan, or break
  // out of the quoted value of the shown command.
  if (dir.find(kPathListSeparator) != std::string::npos || dir.find('"') != std::string::npos) {
    return AppError::invalid_input(
        fmt::format("directory must not contain \"{}\" or a double quote", kPathListSeparator));
  }
  // No folder name holds one; a NUL would cut the folder short where the system reads it and a
  // line break would forge a line of the log.
  if (std::any_of(dir.begin(), dir.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
      })) {
    return AppError::invalid_input("directory must not contain control characters");
  }
  if (!fs::path(dir).is_absolute()) {
    return AppError::invalid_input("directory must be an absolute path");
  }
  const auto info = files.stat(fs::path(dir));
  if (!info.ok() || !*info || (*info)->kind != platform::FileKind::Folder) {
    return AppError::invalid_input(
        fmt::format("directory does not exist: {}", text::head(dir, text::kQuotedHeadChars)));
  }
  return dir;
}

// The plan for the checked folder `dir`, from what `registry` holds.
Result<BuiltPathRepair> build(const platform::RegistryReader& registry,
                              const platform::Environment& env, const std::string& dir) {
  BuiltPathRepair built;
  auto current = read_user_path(registry);
  if (!current.ok()) return current.error();
  built.current = std::move(current).value();
  built.new_value = append_path_entry(built.current, dir);
  built.plan.alreadyPresent =
      path_contains_dir(built.current, dir) || fresh_session_path_contains(registry, env, dir);
  built.plan.displayCommand = fmt::format(
      "reg add \"HKCU\\Environment\" /v Path /t REG_EXPAND_SZ /d \"{}\"", built.new_value);
  built.plan.dir = dir;
  built.plan.platform = Platform::Windows;
  built.plan.location = std::string(kUserPathLocation);
  built.plan.createsBackup = false;
  return built;
}

AppError write_failure(const AppError& error) {
  return AppError::other(
      fmt::format("cannot write HKCU\\Environment\\Path: {}", system_text(error)));
}

}  // namespace

namespace {

// The part of a PATH entry that names its folder: blanks, quotes and the separators at its end
// trimmed, though a root folder keeps one separator ("/" is a folder like any other, not the empty
// entry).
std::string_view entry_folder(std::string_view entry) {
  std::string_view s = text::trim(entry);
  s = text::trim_of(s, "\"");
  const std::string_view trimmed = text::trim_end_of(s, "/\\");
  return trimmed.empty() && !s.empty() ? s.substr(0, 1) : trimmed;
}

// A character as normalized entries compare it: "\\" as "/", ASCII letters lowered.
char normalized(char c) {
  return c == '\\' ? '/' : ascii_lower(c);
}

}  // namespace

std::string normalize_path_entry(std::string_view entry) {
  std::string out(entry_folder(entry));
  for (char& c : out) c = normalized(c);
  return out;
}

bool path_contains_dir(std::string_view path_text, std::string_view dir) {
  const std::string wanted = normalize_path_entry(dir);
  if (wanted.empty()) return true;
  // Each entry is compared where it stands, so a long PATH makes no copy per entry.
  const auto is_wanted = [&wanted](std::string_view entry) {
    const std::string_view folder = entry_folder(entry);
    return folder.size() == wanted.size() &&
           std::equal(folder.begin(), folder.end(), wanted.begin(),
                      [](char c, char w) { return normalized(c) == w; });
  };
  std::size_t start = 0;
  while (true) {
    std::size_t end = path_text.find(kPathListSeparator, start);
    std::string_view entry =
        path_text.substr(start, end == std::string_view::npos ? end : end - start);
    if (is_wanted(entry)) return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

std::string append_path_entry(std::string_view current, std::string_view dir) {
  std::string_view kept = text::trim_end_of(current, std::string_view(&kPathListSeparator, 1));
  if (kept.empty()) return std::string(dir);
  return fmt::format("{}{}{}", kept, kPathListSeparator, dir);
}

Result<std::string> read_user_path(const platform::RegistryReader& registry) {
  auto value = registry.read_value(platform::RegistryRoot::CurrentUser,
                                   platform::kUserEnvironmentKey, "Path");
  if (!value.ok()) {
    if (value.error().io_code() == std::errc::no_such_file_or_directory) return std::string();
    return value.error();
  }
  if (!value->has_value()) return std::string();
  return (*value)->raw_text();
}

Status write_user_path(platform::RegistryStore& registry, std::string_view value) {
  // A missing key is created by the write; any other failure to open it is reported as such.
  auto key =
      registry.list_values(platform::RegistryRoot::CurrentUser, platform::kUserEnvironmentKey);
  if (!key.ok() && key.error().io_code() != std::errc::no_such_file_or_directory) {
    return AppError::other(
        fmt::format("cannot open HKCU\\Environment: {}", system_text(key.error())));
  }
  Status written =
      registry.write_value(platform::RegistryRoot::CurrentUser, platform::kUserEnvironmentKey,
                           "Path", platform::RegistryValue::expand_string(std::string(value)));
  if (written.ok()) return written;
  return write_failure(written.error());
}

bool fresh_session_path_contains(const platform::RegistryReader& registry,
                                 const platform::Environment& own, std::string_view dir) {
  auto env = process::fresh_session_env(registry, own);
  if (!env.ok()) return false;
  auto path = process::env_get(*env, "PATH");
  return path && path_contains_dir(*path, dir);
}

Result<PathRepairPlan> build_path_repair_plan(const platform::RegistryStore& registry,
                                              const platform::Files& files,
                                              const platform::Environment& env,
                                              std::string_view dir) {
  auto checked = checked_dir(files, dir);
  if (!checked.ok()) return checked.error();
  // Every look-up of the plan (the user's Path, then the new session's) in one read of the store.
  auto built = build(*registry.read_all(), env, *checked);
  if (!built.ok()) return built.error();
  return std::move(built->plan);
}

Task<Result<PathRepairPlan>> plan_path_repair(PathRepairContext ctx, std::string dir) {
  co_return co_await run_blocking(
      ctx.runtime, [&] { return build_path_repair_plan(ctx.registry, ctx.files, ctx.env, dir); });
}

Task<Result<PathRepairResult>> apply_path_repair(PathRepairContext ctx, PathRepairPlan plan) {
  auto held = co_await machine_repair_lock().acquire();

  // The plan is rebuilt and the value written while the store is held, from one read of it: the
  // stored value the command extends is the one the rebuilt plan shows, and no other process
  // changes it in between.
  std::optional<PathRepairPlan> rebuilt;
  bool body_done = false;
  Status written = co_await run_blocking(ctx.runtime, [&]() -> Status {
    auto dir = checked_dir(ctx.files, plan.dir);
    if (!dir.ok()) return dir.error();
    return ctx.registry.update([&](platform::RegistryStore& store) -> Status {
      auto built = build(store, ctx.env, *dir);
      if (!built.ok()) return built.error();
      // The command holds the whole new value, so any change of the stored Path since the
      // preview shows here.
      if (built->plan.displayCommand != plan.displayCommand) {
        return AppError::invalid_input(std::string(kPlanMismatch));
      }
      rebuilt = built->plan;
      if (built->plan.alreadyPresent) return {};
      Status changed = write_user_path(store, built->new_value);
      body_done = changed.ok();
      return changed;
    });
  });
  // What fails once the body has made its change is the store's writing of it.
  if (!written.ok()) co_return body_done ? write_failure(written.error()) : written.error();
  const std::string location(kUserPathLocation);
  if (rebuilt->alreadyPresent) co_return PathRepairResult{false, location, std::nullopt};

  co_await broadcast_setting_change(ctx.runner);
  log::get(log::kRemediate)->info("PATH repair: appended {} to {}", rebuilt->dir, location);
  co_return PathRepairResult{true, location, std::nullopt};
}

}  // namespace qo::remediate
