#include "install/start_install.h"

#include <algorithm>

#include "core/logging.h"
#include "core/text.h"
#include "core/uuid.h"
#include "install/download.h"
#include "install/install_job.h"
#include "install/installer_run.h"
#include "install/plan_install.h"
#include "machine/program.h"
#include "machine/secret_sources.h"
#include "platform/program_lookup.h"
#include "platform/sha256.h"

namespace qo::install {
namespace {

AppError rejected(std::string_view reason) {
  return AppError::invalid_input("install plan rejected: " + std::string(reason));
}

bool is_configured_npm_registry(const config::Mirrors& mirrors, std::string_view url) {
  for (const auto& entry : mirrors.npmRegistries) {
    if (entry.url == url) return true;
  }
  return false;
}

const config::ToolSpec* tool_entry(const config::AppConfig& config, config::ToolKind tool) {
  for (const auto& entry : config.tools) {
    if (entry.id == tool) return &entry;
  }
  return nullptr;
}

// An npm global install of a command-line tool, exactly as plan_install builds it: only the npm
// that plan_install would choose now (or the bare name), the tool's own package, a configured
// registry.
Status check_npm_plan(const config::AppConfig& config, const InstallPlan& plan,
                      config::ToolKind tool, const std::optional<std::string>& npm_now) {
  const bool chosen_npm = plan.program == "npm" || (npm_now && plan.program == *npm_now);
  if (!program_stem_is(plan.program, "npm") || !chosen_npm) return rejected("program must be npm");
  const config::ToolSpec* entry = tool_entry(config, tool);
  if (entry == nullptr) return rejected("tool is not configured");
  const auto& args = plan.args;
  if (args.size() != 5) return rejected("unexpected argument shape");
  if (args[0] != "install" || args[1] != "-g" || args[3] != "--registry") {
    return rejected("unexpected arguments");
  }
  if (args[2] != entry->npmPackage) return rejected("package does not match the preset");
  if (!is_configured_npm_registry(config.mirrors, args[4])) {
    return rejected("registry is not one of the configured mirrors");
  }
  return {};
}

// A plan that runs a program without a downloaded installer.
Status check_command_plan(const config::AppConfig& config, const InstallPlan& plan,
                          const std::optional<std::string>& npm_now) {
  switch (plan.target) {
    case InstallTarget::Codex:
      return check_npm_plan(config, plan, config::ToolKind::Codex, npm_now);
    case InstallTarget::ClaudeCode:
      return check_npm_plan(config, plan, config::ToolKind::ClaudeCode, npm_now);
    case InstallTarget::Node: return rejected("Node.js has no command plan");
    case InstallTarget::CcSwitch: return rejected("CC Switch has no command to run");
    case InstallTarget::CodexApp: return rejected("the Codex app has no command plan");
  }
  return rejected("unknown target");
}

bool same_path(std::string_view a, std::string_view b) {
  const auto generic = [](std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), '\\', '/');
    return std::filesystem::path(out);
  };
  return generic(a) == generic(b);
}

// The file is still the one downloaded in this run, and its digest was checked then (or the user
// accepted it unchecked).
Status check_installer_file(const std::string& file, const InstallerFiles& installers) {
  const std::optional<DownloadedFile> downloaded =
      installers.ledger ? installers.ledger->find(file) : std::nullopt;
  if (downloaded) {
    platform::Sha256 digest;
    const Status read = installers.files->read_in_pieces(file, [&digest](std::string_view piece) {
      digest.update(piece);
      return Status{};
    });
    if (!read.ok() || digest.hex_digest() != downloaded->sha256) {
      return rejected("installer file changed since it was downloaded");
    }
  }
  if ((!downloaded || !downloaded->verified) && !installers.acceptUnverified) {
    return rejected("installer is not verified");
  }
  return {};
}

// A plan that runs a downloaded installer: exactly the run plan this program builds for the file,
// which lies in the downloads folder.
Status check_installer_plan(const InstallPlan& plan, const InstallerFiles& installers) {
  if (!installers.downloads.ok()) return installers.downloads.error();
  const std::string& path = *plan.installerPath;
  Result<std::string> resolved =
      resolve_downloaded_file(*installers.files, *installers.downloads, path);
  if (!resolved.ok()) return resolved.error();
  if (!same_path(*resolved, path)) return rejected("installer path is not the downloaded file");
  if (text::trim(path).empty()) return rejected("installer path missing");
  // Only what runs is compared: the text the rebuilt plan would show is not needed.
  Result<InstallPlan> rebuilt = installer_run_plan(plan.target, path, SecretMask());
  if (!rebuilt.ok()) return rejected("installer plan is not supported here");
  if (plan.program != rebuilt->program || plan.args != rebuilt->args) {
    return rejected("installer command does not match the downloaded file");
  }
  if (plan.explanationCode != rebuilt->explanationCode) {
    return rejected("installer plan code mismatch");
  }
  return check_installer_file(*resolved, installers);
}

// The program must exist now: a path names an existing file, a bare name is on the PATH of the
// program's environment `env` (with its PATHEXT extensions).
Status check_program_exists(const std::string& program, const platform::Environment& env,
                            const platform::Files& files) {
  const bool found = platform::has_path_separator(program)
                         ? platform::file_kind(files, program) == platform::FileKind::File
                         : platform::search_env_path(files, program, env).has_value();
  if (!found) return AppError::command_not_found(program);
  return {};
}

// Every check of a confirmed plan, on the blocking pool (program lookups touch the disk).
Status accept_plan(const InstallContext& ctx, const InstallPlan& plan, bool accept_unverified) {
  std::optional<std::string> npm_now;
  if (auto located = machine::locate_program(machine::NewSession(ctx.registry, ctx.env, ctx.files),
                                             "npm", npm_install_folders(*ctx.env))) {
    npm_now = machine::path_text(located->path);
  }
  const InstallerFiles installers{.downloads = downloads_dir(*ctx.folders),
                                  .ledger = ctx.downloads.get(),
                                  .acceptUnverified = accept_unverified,
                                  .files = ctx.files};
  const Status checked = check_plan(ctx.config, plan, npm_now, installers);
  if (!checked.ok()) return checked;
  return check_program_exists(plan.program, *ctx.env, *ctx.files);
}

}  // namespace

Status check_plan(const config::AppConfig& config, const InstallPlan& plan,
                  const std::optional<std::string>& npm_now, const InstallerFiles& installers) {
  // Information-only plans end here, with their own text.
  if (text::trim(plan.program).empty()) {
    return AppError::invalid_input("install plan has no command to execute");
  }
  if (!plan.env.empty()) return rejected("environment overrides are not allowed");
  return plan.installerPath ? check_installer_plan(plan, installers)
                            : check_command_plan(config, plan, npm_now);
}

Task<Result<InstallJob>> start_install(InstallContext ctx, InstallPlan plan,
                                       bool accept_unverified) {
  const Status accepted = co_await run_blocking(ctx.runtime, [&ctx, &plan, accept_unverified] {
    machine::learn_stored_secrets(*ctx.learned, *ctx.registry, *ctx.folders, *ctx.files, *ctx.env);
    return accept_plan(ctx, plan, accept_unverified);
  });
  if (!accepted.ok()) co_return accepted.error();

  process::CommandSpec spec(plan.program, plan.args);
  spec.env = plan.env;
  spec.timeout = ctx.job_limit;
  // The command is shown as it runs, made again here from the program and arguments the checks
  // accepted and masked of all the program knows now: never the text the page sent, which showed
  // the same command under what was known then (a secret learned since, in the registry's address,
  // stood in it whole).
  std::string shown = display_command(spec, ctx.secrets);
  std::string job_id = new_uuid_v4();
  process::CancelReceiver cancel = ctx.jobs->insert(job_id);
  log::get(log::kInstall)
      ->info("install job {} ({}) started: {}", job_id, enum_identifier(plan.target), shown);
  ctx.runtime.spawn(run_install_job(InstallJobRun{.events = ctx.events,
                                                  .runner = ctx.runner,
                                                  .clock = ctx.clock,
                                                  .jobId = job_id,
                                                  .spec = std::move(spec),
                                                  .displayCommand = std::move(shown),
                                                  .explanationCode = plan.explanationCode,
                                                  .jobs = ctx.jobs,
                                                  .cancel = std::move(cancel),
                                                  .secrets = std::move(ctx.secrets)}));
  co_return InstallJob{.jobId = std::move(job_id), .target = plan.target};
}

Status cancel_install(JobRegistry& jobs, const std::string& job_id) {
  return jobs.cancel(job_id);
}

}  // namespace qo::install
