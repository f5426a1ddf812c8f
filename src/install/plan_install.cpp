/*
 * Turns an install target into a plan, asking the machine and the network for what that plan
 * depends on. In plan_install the mirror selection, the path of npm and the writability of its
 * global prefix are gathered one after another, and the target then decides which of them enter
 * the plan. Work that touches the disk goes through run_blocking, while the mirror and prefix
 * queries are awaited directly. The coroutine owns its context by value, so the references its
 * helpers and lambdas take stay valid across each wait.
 */
#include "install/plan_install.h"

#include "core/logging.h"
#include "core/text.h"
#include "core/uuid.h"
#include "machine/npm_prefix.h"
#include "machine/program.h"

namespace qo::install {
namespace {

namespace fs = std::filesystem;

bool is_folder(const platform::Files& files, const fs::path& path) {
  return platform::file_kind(files, path) == platform::FileKind::Folder;
}

// The folder in which the writability of `prefix` is tried.
fs::path probe_folder(const platform::Files& files, const fs::path& prefix) {
  // Tried first because its access rights can differ from those of the prefix around it.
  if (is_folder(files, prefix / "node_modules")) return prefix / "node_modules";
  // With /opt/npm/global as the prefix and only /opt present, the walk tries global, then npm, and
  // answers /opt.
  for (fs::path folder = prefix; !folder.empty(); folder = folder.parent_path()) {
    if (is_folder(files, folder)) return folder;
    // A root is its own parent, so without this the walk would never end; a relative path runs out
    // to an empty one instead.
    if (folder == folder.parent_path()) break;
  }
  return prefix;
}

std::optional<std::string> non_blank_trimmed(std::string_view text) {
  std::string_view trimmed = text::trim(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// The first of the entry's download page and address that is not blank, trimmed.
std::optional<std::string> node_download_address(const config::MirrorEntry& dist) {
  if (auto page = non_blank_trimmed(dist.downloadPage)) return page;
  return non_blank_trimmed(dist.url);
}

// Whether npm may write its global folder without administrator rights; unknown counts as yes.
Task<bool> npm_prefix_writable(InstallContext& ctx) {
  const auto logger = log::get(log::kInstall);
  const std::optional<std::string> prefix = co_await machine::query_npm_prefix(
      ctx.runtime, *ctx.runner, *ctx.folders, *ctx.files, *ctx.env);
  if (!prefix) {
    logger->info("npm prefix unknown; assuming writable");
    co_return true;
  }
  const fs::path folder(*prefix);
  // The lambda borrows `ctx` and `folder`, which outlive it because this coroutine stays suspended
  // until the probe returns.
  const PrefixProbe probe = co_await run_blocking(
      ctx.runtime, [&ctx, &folder] { return probe_prefix_writable(*ctx.files, folder); });
  logger->info("npm prefix {} ({}): {}", *prefix, machine::path_text(probe.tested),
               probe.writable ? "writable" : "read-only");
  co_return probe.writable;
}

}  // namespace

std::vector<fs::path> npm_install_folders(const platform::Environment& env) {
  std::vector<fs::path> folders;
  // Two of these variables can hold the same path; the duplicate is kept and only means that
  // folder is listed twice.
  for (const char* name : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432"}) {
    if (auto value = env.get(name)) folders.push_back(fs::path(*value) / "nodejs");
  }
  if (auto local = env.get("LOCALAPPDATA")) {
    folders.push_back(fs::path(*local) / "Programs" / "nodejs");
  }
  return folders;
}

PrefixProbe probe_prefix_writable(platform::Files& files, const fs::path& prefix) {
  PrefixProbe probe{.tested = probe_folder(files, prefix)};
  // The fresh UUID keeps probes that run at the same time from colliding on one name, which would
  // make a writable folder look read-only.
  const fs::path file = probe.tested / (".quorvalent-onboarding-" + new_uuid_v4() + ".tmp");
  // Created only when no file of that name exists; an existing file is never truncated.
  if (files.create_new_file(file).ok()) {
    // Creating the file settles the answer; the result of removing it does not change it.
    probe.writable = true;
    (void)files.remove_file(file);
  }
  return probe;
}

Task<Result<InstallPlan>> plan_install(InstallContext ctx, InstallTarget target,
                                       std::optional<std::string> exclude_registry) {
  // Every step runs for every target, so each plan costs the same probes.
  const machine::MirrorSelection selection = co_await machine::select_mirrors(
      ctx.runtime, *ctx.http, *ctx.clock, ctx.config.mirrors, exclude_registry);
  const auto located = co_await run_blocking(ctx.runtime, [&ctx] {
    return machine::locate_program(machine::NewSession(ctx.registry, ctx.env, ctx.files), "npm",
                                   npm_install_folders(*ctx.env));
  });
  // Not found: the bare name, looked up again when the job starts.
  const std::string npm = located ? machine::path_text(located->path) : std::string("npm");
  const bool writable = co_await npm_prefix_writable(ctx);

  switch (target) {
    case InstallTarget::Node:
      // Neither npm nor its prefix matters to this plan; of the probes, only the chosen Node.js
      // mirror enters it.
      co_return info_only_plan(target, kNodeDownloadPageCode,
                               node_download_address(selection.nodeDist));
    case InstallTarget::Codex:
      co_return npm_install_plan(target, config::ToolKind::Codex, ctx.config.tools, selection, npm,
                                 writable, ctx.secrets);
    case InstallTarget::ClaudeCode:
      co_return npm_install_plan(target, config::ToolKind::ClaudeCode, ctx.config.tools, selection,
                                 npm, writable, ctx.secrets);
    case InstallTarget::CcSwitch:
      co_return info_only_plan(target, kCcSwitchDownloadCode, std::nullopt);
    case InstallTarget::CodexApp:
      co_return info_only_plan(target, kCodexAppDownloadCode,
                               non_blank_trimmed(ctx.config.codexApp.downloadPage));
  }
  // Reached only when `target` holds a value that has no case above.
  co_return AppError::other("unknown install target");
}

}  // namespace qo::install
