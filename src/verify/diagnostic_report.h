#pragma once

// The Markdown diagnostic report the user sends to IT support: the application and its settings,
// the last environment snapshot, each tool's verification, the diagnoses, and a read-only look at
// the tools' configuration folders and CC Switch's data folder. Values are masked as they go in
// and the whole text is masked once more; configuration files show key names, never values.

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_config.h"
#include "config/settings.h"
#include "core/json_record.h"
#include "machine/env_snapshot.h"
#include "platform/files.h"
#include "secrets/mask.h"
#include "verify/context.h"
#include "verify/diagnosis.h"
#include "verify/verify_result.h"

namespace qo::verify {

struct DiagnosticReport {
  std::string generatedAt;  // the same text as the "generated" line
  std::string appVersion;
  std::string markdown;
  bool operator==(const DiagnosticReport&) const = default;
};
QO_RECORD(DiagnosticReport, generatedAt, appVersion, markdown)

// What the report reads besides the page's records: the user's profile folder (for the "~" of
// configured folders; none when unknown), the time it was built, the files it looks at and the
// mask of the secrets it must not hold, whatever their shape.
struct ReportMachine {
  std::optional<std::filesystem::path> home;
  std::chrono::system_clock::time_point now;
  const platform::Files& files;
  SecretMask secrets;
  // The configuration-presence lines as shown when they have been read already; read from `files`
  // else.
  const std::vector<std::string>* presence = nullptr;
};

// The whole report. Never fails: what cannot be read on disk is shown as absent. Blocking.
DiagnosticReport render_diagnostic_report(const ReportAppInfo& app, const config::AppConfig& config,
                                          const machine::EnvSnapshot* snapshot,
                                          const std::vector<Diagnosis>& diagnoses,
                                          const std::vector<VerifyResult>& verify,
                                          const ReportMachine& machine);

// The build_diagnostic_report command: the report of the page's records as the machine is now,
// masked of all the program has learned (what is stored on the machine and config.toml's
// credentials learned first). Blocking.
DiagnosticReport build_diagnostic_report(const VerifyContext& ctx,
                                         std::optional<machine::EnvSnapshot> snapshot,
                                         std::vector<Diagnosis> diagnoses,
                                         std::optional<std::vector<VerifyResult>> verify);

// ----- the pieces the report is built from --------------------------------------------------

// One header value or table cell: masked (the known secrets before the generic rules, which would
// otherwise cut a password holding "@" short), line breaks as spaces, "|" escaped, trimmed; "-"
// when nothing is left.
std::string sanitize_report_cell(std::string_view text, const SecretMask& secrets);
// "- key: value" with the value sanitized.
void push_report_line(std::string& report, std::string_view key, std::string_view value,
                      const SecretMask& secrets);
// The header row and the separator row of a table.
void push_table_header(std::string& report, std::span<const std::string_view> columns);
// One table row, every cell sanitized.
void push_table_row(std::string& report, std::span<const std::string> cells,
                    const SecretMask& secrets);
// The text, or "-".
std::string text_or_dash(const std::optional<std::string>& text);

}  // namespace qo::verify
