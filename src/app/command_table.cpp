/*
 * Builds the fixed list of commands the page can invoke, pairing each name with a body, a mode and
 * the readers of its arguments. The sync, async and blocking factories wrap a body into a Command
 * whose start function reads the JSON arguments, makes the contexts from the application state and
 * passes the outcome to the reply. Dispatcher indexes the list by name when it is constructed and
 * points into it from then on. The include of app/contexts.h is needed because the factories are
 * instantiated here and must find a make_context overload for each context type a body takes.
 */
#include "app/command_table.h"

#include "app/contexts.h"
#include "app/system_commands.h"
#include "checks/probe_mirrors.h"
#include "checks/runner.h"
#include "docs/help_commands.h"
#include "gateway/model_list.h"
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
#include "verify/report_saving.h"
#include "verify/terminals.h"
#include "verify/verify_setup.h"

namespace qo::app {
namespace {

// The records the page sends back are read key by key in ascending order. A gateway address the
// user typed is not checked here: it is read as an address bar reads it ("net/web_url.h"), what
// cannot stand in a URL dropped or percent-encoded, and the rules answer for what remains.
constexpr auto probe_request_arg() {
  // Shared by list_gateway_models and test_connectivity, so a change to how the record is read
  // reaches both at once. Both commands are asynchronous: the record is read inside the command's
  // own task, and a record that cannot be read is refused from there through the reply, before the
  // body is called.
  return arg<gateway::GatewayProbeRequest>("request", json::MemberOrder::Sorted);
}
// Shared by preview_cc_switch_import and open_cc_switch_import, so the link that is previewed and
// the link that is opened are built from a record read by the same rules. Both read it on the
// thread that starts the command; only the body of the opening command then moves to the Desktop
// queue.
constexpr auto cc_switch_request_arg() {
  return arg<guide::CcSwitchImportRequest>("request", json::MemberOrder::Sorted);
}

}  // namespace

// List an entry's readers in the order of the body's last parameters: call_body makes contexts for
// the parameters before them. With two readers, as in start_install, a body of three parameters
// gets one context. Names must be unique, because the Dispatcher's emplace keeps the first entry
// and ignores a later one of the same name. The queue of a blocking entry decides what it waits
// behind: the four Desktop commands run one at a time, while plan_installer_run on Downloads can
// run beside them.
const std::vector<Command>& command_table() {
  static const std::vector<Command> table{
      // System commands.
      sync_command("get_app_info", get_app_info),
      sync_command("get_app_config", get_app_config),
      blocking_command("open_external", BlockingQueue::Desktop, open_external, url_arg("url")),
      blocking_command("open_system_uri", BlockingQueue::Desktop, open_system_uri,
                       arg<SystemUriTarget>("uri")),
      // Telemetry.
      sync_command("track_event", telemetry::track_event, arg<telemetry::TelemetryEvent>("event")),
      sync_command("set_telemetry_enabled", telemetry::set_telemetry_enabled, arg<bool>("enabled")),
      sync_command("get_telemetry_status", telemetry::get_telemetry_status),
      // Environment checks and repairs.
      async_command("run_env_checks", checks::run_env_checks),
      async_command("run_env_check", checks::run_env_check, arg<machine::CheckId>("id")),
      async_command("probe_mirrors", checks::probe_mirrors),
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
      async_command(
          "start_install", install::start_install,
          checked(arg<install::InstallPlan>("plan"), path_text(&install::InstallPlan::program),
                  path_text(&install::InstallPlan::args),
                  path_text(&install::InstallPlan::installerPath),
                  url_text(&install::InstallPlan::downloadUrl),
                  url_text(&install::InstallPlan::registry, &config::MirrorEntry::url)),
          optional_arg<bool>("acceptUnverified", false)),
      sync_command("cancel_install", install::cancel_install, arg<std::string>("jobId")),
      async_command("fetch_installer_release", install::fetch_installer_release,
                    arg<InstallTarget>("target")),
      async_command("download_file", install::download_file,
                    arg<install::DownloadRequest>("request")),
      sync_command("cancel_download", install::cancel_download, arg<std::string>("jobId")),
      blocking_command("plan_installer_run", BlockingQueue::Downloads, install::plan_installer_run,
                       arg<InstallTarget>("target"), path_arg("path")),
      blocking_command("open_downloaded_file", BlockingQueue::Desktop,
                       install::open_downloaded_file, path_arg("path"),
                       optional_arg<bool>("acceptUnverified", false)),
      // Help documents.
      async_command("fetch_docs_index", docs::fetch_docs_index, arg<std::string>("lang")),
      async_command("fetch_doc_page", docs::fetch_doc_page, arg<std::string>("id"),
                    arg<std::string>("lang")),
      // Gateway values.
      sync_command("preview_effective_url", gateway::preview_effective_url, arg<std::string>("url"),
                   arg<config::ToolKind>("tool")),
      sync_command("validate_api_key", gateway::validate_api_key, arg<std::string>("key")),
      async_command("list_gateway_models", gateway::list_gateway_models, probe_request_arg()),
      async_command("test_connectivity", gateway::test_connectivity, probe_request_arg()),
      // Configuration guide, config.toml and the CC Switch import link.
      sync_command("get_config_guide", guide::build_config_guide, arg<config::ToolKind>("tool")),
      sync_command("get_codex_config_template", guide::render_codex_config_template,
                   arg<guide::CodexConfigRequest>("request", json::MemberOrder::Sorted)),
      blocking_command("codex_config_status", BlockingQueue::CodexConfigReads,
                       remediate::codex_config_status, optional_arg<std::string>("template")),
      blocking_command(
          "apply_codex_config", BlockingQueue::CodexConfigEdits, remediate::apply_codex_config,
          arg<remediate::CodexConfigApplyRequest>("request", json::MemberOrder::Sorted)),
      blocking_command("restore_codex_config", BlockingQueue::CodexConfigEdits,
                       remediate::restore_codex_config),
      sync_command("preview_cc_switch_import", guide::preview_cc_switch_import,
                   cc_switch_request_arg()),
      blocking_command("open_cc_switch_import", BlockingQueue::Desktop,
                       guide::open_cc_switch_import, cc_switch_request_arg()),
      // Verification.
      async_command("verify_setup", verify::verify_setup,
                    arg<verify::VerifyRequest>("request", json::MemberOrder::Sorted)),
      sync_command("list_running_terminals", verify::list_running_terminals),
      // Diagnosis.
      async_command("diagnose", verify::diagnose,
                    arg<verify::DiagnoseRequest>("request", json::MemberOrder::Sorted)),
      blocking_command(
          "build_diagnostic_report", BlockingQueue::Report, verify::build_diagnostic_report,
          optional_arg<machine::EnvSnapshot>("snapshot", json::MemberOrder::Sorted),
          arg<std::vector<verify::Diagnosis>>("diagnoses", json::MemberOrder::Sorted),
          optional_arg<std::vector<verify::VerifyResult>>("verify", json::MemberOrder::Sorted)),
      async_command("save_diagnostic_report", verify::save_diagnostic_report, path_arg("path"),
                    arg<std::string>("markdown")),
  };
  // The table is a function-local static, built once on the first call even if several threads
  // arrive together. Callers get a reference to that one vector and should pass it on as such:
  // Dispatcher stores the address of each element, so a temporary copy would leave it with
  // dangling pointers.
  return table;
}

}  // namespace qo::app
