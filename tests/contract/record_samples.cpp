// Writes the JSON the back end gives the page: one sample of every record the page reads, every
// alternative of the fix union, the names of every enumeration and the command table's names.
// The page's contract test compares its own types with this file. Usage: record-samples <file>

#include <cstdio>
#include <fstream>
#include <string_view>
#include <utility>
#include <variant>

#include <boost/mp11/algorithm.hpp>

#include "app/command_table.h"
#include "app/system_commands.h"
#include "config/app_config.h"
#include "config/settings.h"
#include "core/error_class.h"
#include "core/fix_action.h"
#include "core/install_target.h"
#include "core/json_record.h"
#include "core/platform_kind.h"
#include "core/severity.h"
#include "core/wizard_step.h"
#include "docs/help_commands.h"
#include "gateway/model_list.h"
#include "gateway/preset.h"
#include "guide/cc_switch_import.h"
#include "guide/codex_config_template.h"
#include "guide/config_guide.h"
#include "install/download.h"
#include "install/install_job.h"
#include "install/install_plan.h"
#include "install/installer_release.h"
#include "machine/env_snapshot.h"
#include "remediate/codex_config.h"
#include "remediate/plans.h"
#include "telemetry/telemetry.h"
#include "verify/diagnosis.h"
#include "verify/diagnosis_rules.h"
#include "verify/diagnostic_report.h"
#include "verify/verify_result.h"

namespace {

using qo::json::Value;

// The comma fold runs left to right, one assignment for each type in the pack. The typed null
// pointer carries just the record's type, so that overload resolution picks the right
// qo_record_name; no object stands behind it. Records{} means a type listed here must be default
// constructible. Two records with the same name would share a key, and the later one would replace
// the earlier without notice.
template <class... Records>
void add_records(Value& out) {
  // Each written as the mapper writes it, default values in every field.
  ((out[std::string(qo_record_name(static_cast<const Records*>(nullptr)))] =
        qo::json::write(Records{})),
   ...);
}

// Unlike a record, an enumeration is filed under the name the caller passes. Nothing compares that
// text with E, so a mistyped name puts the list under the wrong key.
template <class E>
void add_enum(Value& out, std::string_view name) {
  // Starting from an explicit array makes an enumeration without names come out as [] and not as
  // null.
  Value names = Value::array();
  for (std::string_view text : qo::json::enum_names<E>()) names.push_back(text);
  out[std::string(name)] = std::move(names);
}

// Every alternative of a tagged union, by its tag.
template <class Union>
Value tagged_samples() {
  Value out = Value::object();
  boost::mp11::mp_for_each<boost::mp11::mp_iota_c<std::variant_size_v<Union>>>([&](auto I) {
    const Value sample = qo::json::write(Union{std::in_place_index<I>});
    // The key is the value of the sample's first member, so this relies on the writer putting the
    // tag first and on the tag being a string. A sample {"kind":"rerun"} would be filed under
    // "rerun".
    out[sample.begin().value().get<std::string>()] = sample;
  });
  return out;
}

// Builds the whole document in four parts: records, tagged, enums and commands. The records and
// enumerations are listed by hand, so a new one stays out of the file until it is added here,
// while the commands follow the table by themselves.
Value samples() {
  namespace machine = qo::machine;
  namespace config = qo::config;
  namespace remediate = qo::remediate;
  namespace telemetry = qo::telemetry;
  Value out = Value::object();

  // This is a reference into out, and its last use comes before out gets its next member. Keep
  // that order: an object that stores its members side by side may move them when it grows, which
  // would leave the reference dangling.
  Value& records = out["records"] = Value::object();
  add_records<qo::app::AppInfo, config::AppConfig, config::CompanyInfo, config::GatewayPreset,
              config::ClaudeCodeGateway, config::ToolSpec, config::CcSwitchSpec,
              config::CodexAppSpec, config::Requirements, config::Mirrors, config::MirrorEntry,
              config::DocsConfig, config::TelemetryConfig>(records);
  add_records<telemetry::TelemetryEvent, telemetry::TelemetryStatus>(records);
  add_records<machine::CheckResult, machine::OsInfo, machine::ToolInfo, machine::EnvVarSource,
              machine::EnvVarFinding, machine::EnvSnapshot>(records);
  add_records<qo::install::InstallPlan, qo::install::InstallJob, qo::install::JobOutput,
              qo::install::JobDone>(records);
  add_records<qo::install::InstallerRelease, qo::install::DownloadRequest,
              qo::install::DownloadResult, qo::install::DownloadProgress>(records);
  add_records<remediate::PathRepairPlan, remediate::PathRepairResult, remediate::EnvCleanupItem,
              remediate::EnvCleanupPlan, remediate::EnvCleanupResult>(records);

  add_records<qo::docs::DocSection, qo::docs::DocsIndex, qo::docs::DocPage>(records);

  add_records<qo::gateway::GuidePreset, qo::gateway::EffectiveUrl, qo::gateway::KeyCheck,
              qo::gateway::GatewayProbeRequest, qo::gateway::GatewayCheck, qo::gateway::ModelList,
              qo::gateway::ConnectivityReport, qo::verify::Diagnosis>(records);
  add_records<qo::guide::GuideStep, qo::guide::ConfigGuide, qo::guide::CodexConfigRequest,
              remediate::CodexConfigApplyRequest, remediate::CodexConfigStatus,
              remediate::ConfigWriteResult, qo::guide::CcSwitchImportRequest,
              qo::guide::CcSwitchImportPreview>(records);
  add_records<qo::verify::VerifyRequest, qo::verify::CliCheck, qo::verify::TerminalProcess,
              qo::verify::VerifyResult>(records);
  add_records<qo::verify::DiagnoseRequest, qo::verify::DiagnosticReport>(records);
  // The outer braces hold one pair whose first item is a string, which the JSON library reads as
  // an object with the member FixAction, not as an array.
  out["tagged"] = {{"FixAction", tagged_samples<qo::FixAction>()}};

  Value& enums = out["enums"] = Value::object();
  add_enum<qo::Platform>(enums, "Platform");
  add_enum<config::ConfigSource>(enums, "ConfigSource");
  add_enum<config::ToolKind>(enums, "ToolKind");
  add_enum<config::GatewayProtocol>(enums, "GatewayProtocol");
  add_enum<qo::WizardStep>(enums, "WizardStep");
  add_enum<qo::SystemUriTarget>(enums, "SystemUriTarget");
  add_enum<machine::CheckId>(enums, "CheckId");
  add_enum<machine::CheckStatus>(enums, "CheckStatus");
  add_enum<machine::EnvVarSourceKind>(enums, "EnvVarSourceKind");
  add_enum<remediate::EnvCleanupAction>(enums, "EnvCleanupAction");
  add_enum<qo::InstallTarget>(enums, "InstallTarget");
  add_enum<qo::install::JobStream>(enums, "JobStream");
  add_enum<qo::ErrorClass>(enums, "ErrorClass");
  add_enum<qo::Severity>(enums, "Severity");
  add_enum<qo::docs::DocSource>(enums, "DocSource");
  add_enum<qo::gateway::UrlRule>(enums, "UrlRule");
  add_enum<qo::gateway::UrlWarning>(enums, "UrlWarning");
  add_enum<qo::gateway::KeyIssue>(enums, "KeyIssue");
  add_enum<qo::guide::GuideBranch>(enums, "GuideBranch");
  add_enum<qo::guide::AutoCompactScope>(enums, "AutoCompactScope");

  Value& commands = out["commands"] = Value::array();
  for (const qo::app::Command& command : qo::app::command_table()) {
    commands.push_back(command.name);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: record-samples <file>\n", stderr);
    return 2;
  }
  // Binary mode keeps each line end a single byte on Windows too, so the same samples give the
  // same bytes on every platform.
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file << samples().dump(2) << '\n';
  // Closing comes before the check because buffered text may reach the disk only now, and a
  // failure then shows in the stream's state. A file that could not be opened ends in the same
  // branch.
  file.close();
  if (!file) {
    std::fprintf(stderr, "could not write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
