#include "app/command_table.h"

#include "app/contexts.h"
#include "app/system_commands.h"
#include "checks/probe_mirrors.h"
#include "checks/runner.h"
#include "docs/help_commands.h"
#include "gateway/url_rules.h"
#include "guide/cc_switch_import.h"
#include "guide/codex_config_template.h"
#include "guide/config_guide.h"
#include "install/download.h"
#include "install/fetch_installer_release.h"
#include "install/installer_run.h"
#include "install/plan_install.h"
#include "install/start_install.h"
#include "remediate/codex_config.h"
#include "remediate/env_cleanup.h"
#include "remediate/path_repair.h"
#include "telemetry/telemetry.h"
#include "verify/diagnosis_rules.h"
#include "verify/diagnostic_report.h"
#include "verify/model_list.h"
#include "verify/report_saving.h"
#include "verify/terminals.h"
#include "verify/verify_setup.h"

namespace qo::app {
namespace {

// The help commands' context, which cannot be made when the cache folder is unknown.
Result<docs::DocsContext> docs_context(AppState& state) {
  return docs::make_docs_context({.app_cache_dir = state.host.folders->cache_dir(),
                                  .resource_dir = state.host.resource_dir,
                                  .config = config_snapshot(state).config.docs,
                                  .http = state.http_client,
                                  .runtime = state.runtime(),
                                  .backoff = state.docs_backoff,
                                  .files = state.host.files});
}

// The answer written by its own writer.
template <class T, class Write>
Result<json::Value> written(const Result<T>& outcome, Write write) {
  if (!outcome.ok()) return outcome.error();
  return write(*outcome);
}

// Environment checks.

Task<Result<json::Value>> run_env_checks(checks::CheckContext ctx, EventEmitter& events) {
  co_return written(co_await checks::run_env_checks(std::move(ctx), events),
                    checks::serialize_snapshot);
}

Task<Result<json::Value>> run_env_check(checks::CheckContext ctx, checks::CheckId id) {
  co_return written(co_await checks::run_env_check(std::move(ctx), id),
                    checks::serialize_check_result);
}

Task<Result<json::Value>> probe_mirrors(checks::CheckContext ctx) {
  co_return written(co_await checks::probe_mirrors(std::move(ctx)),
                    checks::serialize_mirror_selection);
}

// Installs.

Task<Result<install::InstallJob>> start_install(install::InstallContext ctx,
                                                install::InstallPlan plan,
                                                std::optional<bool> accept_unverified) {
  co_return co_await install::start_install(std::move(ctx), std::move(plan),
                                            accept_unverified.value_or(false));
}

install::DownloadedFiles downloaded_files(AppState& state) {
  return {.folders = *state.host.folders, .ledger = *state.downloads, .files = *state.host.files};
}

Result<install::InstallPlan> plan_installer_run(AppState& state, InstallTarget target,
                                                std::string path) {
  return install::plan_installer_run(downloaded_files(state), target, path);
}

Status open_downloaded_file(AppState& state, std::string path,
                            std::optional<bool> accept_unverified) {
  return install::open_downloaded_file(downloaded_files(state), *state.host.opener, path,
                                       accept_unverified.value_or(false));
}

Status cancel_download(AppState& state, std::string job_id) {
  return install::cancel_download(*state.downloads, job_id);
}

// Help documents.

Task<Result<docs::DocsIndex>> fetch_docs_index(AppState& state, std::string lang) {
  const auto context = docs_context(state);
  if (!context.ok()) co_return context.error();
  co_return co_await docs::fetch_docs_index(*context, std::move(lang));
}

Task<Result<docs::DocPage>> fetch_doc_page(AppState& state, std::string id, std::string lang) {
  const auto context = docs_context(state);
  if (!context.ok()) co_return context.error();
  co_return co_await docs::fetch_doc_page(*context, std::move(id), std::move(lang));
}

// Gateway values typed on the configure screen.

gateway::EffectiveUrl preview_effective_url(AppState& state, std::string url,
                                            config::ToolKind tool) {
  const auto settings = config_snapshot(state).config;
  const auto protocol = tool == config::ToolKind::ClaudeCode
                            ? config::GatewayProtocol::AnthropicMessages
                            : settings.gateway.protocol;
  return gateway::compute_effective_url(url, protocol, settings);
}

gateway::KeyCheck validate_api_key(AppState&, std::string key) {
  return gateway::check_api_key(key);
}

Task<verify::ModelList> list_gateway_models(AppState& state, verify::GatewayProbeRequest request) {
  co_return co_await verify::fetch_model_list(state.runtime(), *state.gateway_client,
                                              std::move(request));
}

Task<verify::ConnectivityReport> test_connectivity(AppState& state,
                                                   verify::GatewayProbeRequest request) {
  co_return co_await verify::test_connectivity(state.runtime(), *state.gateway_client,
                                               std::move(request), config_snapshot(state).config);
}

// The configure screen: the guide, Codex CLI's config.toml and the CC Switch import link.

guide::ConfigGuide get_config_guide(AppState& state, config::ToolKind tool) {
  return guide::build_config_guide(config_snapshot(state).config, tool);
}

std::string get_codex_config_template(AppState& state, guide::CodexConfigRequest request) {
  return guide::render_codex_config_template(request, config_snapshot(state).config);
}

Result<guide::CcSwitchImportPreview> preview_cc_switch_import(
    AppState& state, guide::CcSwitchImportRequest request) {
  return guide::preview_cc_switch_import(request, config_snapshot(state).config);
}

Status open_cc_switch_import(AppState& state, guide::CcSwitchImportRequest request) {
  return guide::open_cc_switch_import(request, config_snapshot(state).config, *state.host.opener);
}

// Verification.

std::vector<verify::TerminalProcess> list_running_terminals(AppState&) {
  return verify::scan_terminal_processes();
}

// Diagnosis.

// The rules may read ~/.npmrc, which may be a FIFO or lie on a stalled network home: they run on
// the blocking pool, never on the UI thread.
Task<std::vector<verify::Diagnosis>> diagnose(AppState& state, verify::DiagnoseRequest request) {
  const config::AppConfig config = config_snapshot(state).config;
  const platform::KnownFolders& folders = *state.host.folders;
  const platform::Environment& env = *state.host.env;
  co_return co_await run_blocking(state.runtime(), [&request, &config, &folders, &env] {
    return verify::run_diagnosis_rules(
        request.symptoms, request.snapshot ? &*request.snapshot : nullptr, config, folders, env);
  });
}

verify::DiagnosticReport build_diagnostic_report(
    AppState& state, std::optional<checks::EnvSnapshot> snapshot,
    std::vector<verify::Diagnosis> diagnoses,
    std::optional<std::vector<verify::VerifyResult>> verify) {
  const AppInfo info = get_app_info(state);
  return verify::render_diagnostic_report({.name = info.name,
                                           .version = info.version,
                                           .platform = info.platform,
                                           .arch = info.arch,
                                           .configSource = info.configSource},
                                          config_snapshot(state).config,
                                          snapshot ? &*snapshot : nullptr, diagnoses,
                                          verify.value_or(std::vector<verify::VerifyResult>{}),
                                          {.home = state.host.folders->home(),
                                           .now = std::chrono::system_clock::now(),
                                           .files = state.host.files});
}

Task<Status> save_diagnostic_report(AppState& state, std::string path, std::string markdown) {
  co_return co_await verify::save_diagnostic_report(state.runtime(), config_snapshot(state).config,
                                                    state.host.folders->home(), std::move(path),
                                                    std::move(markdown));
}

// The records the page sends back are read key by key in ascending order.
constexpr auto probe_request_arg() {
  return arg<verify::GatewayProbeRequest>("request", json::MemberOrder::Sorted);
}

}  // namespace

const std::vector<Command>& command_table() {
  static const std::vector<Command> table{
      // System commands.
      sync_command("get_app_info", get_app_info),
      sync_command("get_app_config", get_app_config),
      blocking_command("open_external", open_external, arg<std::string>("url")),
      blocking_command("open_system_uri", open_system_uri, arg<SystemUriTarget>("uri")),
      // Telemetry.
      sync_command("track_event", telemetry::track_event, arg<telemetry::TelemetryEvent>("event")),
      sync_command("set_telemetry_enabled", telemetry::set_telemetry_enabled, arg<bool>("enabled")),
      sync_command("get_telemetry_status", telemetry::get_telemetry_status),
      // Environment checks and repairs.
      async_command("run_env_checks", run_env_checks),
      async_command("run_env_check", run_env_check, arg<checks::CheckId>("id")),
      async_command("probe_mirrors", probe_mirrors),
      async_command("plan_path_repair", remediate::plan_path_repair, arg<std::string>("dir")),
      async_command("apply_path_repair", remediate::apply_path_repair,
                    arg<remediate::PathRepairPlan>("plan")),
      async_command("plan_env_cleanup", remediate::plan_env_cleanup,
                    arg<std::vector<std::string>>("names")),
      async_command("apply_env_cleanup", remediate::apply_env_cleanup,
                    arg<remediate::EnvCleanupPlan>("plan")),
      // Installs.
      async_command("plan_install", install::plan_install, arg<InstallTarget>("target"),
                    optional_arg<std::string>("excludeRegistry")),
      async_command("start_install", start_install, arg<install::InstallPlan>("plan"),
                    optional_arg<bool>("acceptUnverified")),
      sync_command("cancel_install", install::cancel_install, arg<std::string>("jobId")),
      async_command("fetch_installer_release", install::fetch_installer_release,
                    arg<InstallTarget>("target")),
      async_command("download_file", install::download_file,
                    arg<install::DownloadRequest>("request")),
      sync_command("cancel_download", cancel_download, arg<std::string>("jobId")),
      blocking_command("plan_installer_run", plan_installer_run, arg<InstallTarget>("target"),
                       arg<std::string>("path")),
      blocking_command("open_downloaded_file", open_downloaded_file, arg<std::string>("path"),
                       optional_arg<bool>("acceptUnverified")),
      // Help documents.
      async_command("fetch_docs_index", fetch_docs_index, arg<std::string>("lang")),
      async_command("fetch_doc_page", fetch_doc_page, arg<std::string>("id"),
                    arg<std::string>("lang")),
      // Gateway values.
      sync_command("preview_effective_url", preview_effective_url, arg<std::string>("url"),
                   arg<config::ToolKind>("tool")),
      sync_command("validate_api_key", validate_api_key, arg<std::string>("key")),
      async_command("list_gateway_models", list_gateway_models, probe_request_arg()),
      async_command("test_connectivity", test_connectivity, probe_request_arg()),
      // Configuration guide, config.toml and the CC Switch import link.
      sync_command("get_config_guide", get_config_guide, arg<config::ToolKind>("tool")),
      sync_command("get_codex_config_template", get_codex_config_template,
                   arg<guide::CodexConfigRequest>("request", json::MemberOrder::Sorted)),
      blocking_command("codex_config_status", remediate::codex_config_status,
                       optional_arg<std::string>("template")),
      blocking_command(
          "apply_codex_config", remediate::apply_codex_config,
          arg<remediate::CodexConfigApplyRequest>("request", json::MemberOrder::Sorted)),
      blocking_command("restore_codex_config", remediate::restore_codex_config),
      sync_command("preview_cc_switch_import", preview_cc_switch_import,
                   arg<guide::CcSwitchImportRequest>("request", json::MemberOrder::Sorted)),
      blocking_command("open_cc_switch_import", open_cc_switch_import,
                       arg<guide::CcSwitchImportRequest>("request", json::MemberOrder::Sorted)),
      // Verification.
      async_command("verify_setup", verify::verify_setup,
                    arg<verify::VerifyRequest>("request", json::MemberOrder::Sorted)),
      sync_command("list_running_terminals", list_running_terminals),
      // Diagnosis.
      async_command("diagnose", diagnose,
                    arg<verify::DiagnoseRequest>("request", json::MemberOrder::Sorted)),
      blocking_command(
          "build_diagnostic_report", build_diagnostic_report,
          optional_arg<checks::EnvSnapshot>("snapshot", json::MemberOrder::Sorted),
          arg<std::vector<verify::Diagnosis>>("diagnoses", json::MemberOrder::Sorted),
          optional_arg<std::vector<verify::VerifyResult>>("verify", json::MemberOrder::Sorted)),
      async_command("save_diagnostic_report", save_diagnostic_report, arg<std::string>("path"),
                    arg<std::string>("markdown")),
  };
  return table;
}

}  // namespace qo::app
