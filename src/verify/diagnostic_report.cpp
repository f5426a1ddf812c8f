/*
 * Writes the diagnostic report as one Markdown text, from the app's details, the settings, an
 * optional snapshot, the diagnoses and the verification results. The push_ functions append their
 * sections to a shared string, so the order of calls in render_diagnostic_report is the order of
 * the document. Values in lines and table cells pass through sanitize_report_cell, and the
 * finished text is masked once more. build_diagnostic_report is the entry for a live context: it
 * learns the stored secrets first, since masking depends on them, and then renders.
 */
#include "verify/diagnostic_report.h"

#include <system_error>

#include "core/text.h"
#include "core/time.h"
#include "gateway/preset.h"
#include "machine/secret_sources.h"
#include "verify/config_presence.h"
#include "verify/report_lists.h"

namespace qo::verify {
namespace {

using config::ToolKind;

// Copies instead of editing in place because the replacement may be longer than one character; the
// reserved size is then just a starting point.
std::string replace_char(std::string_view text, char from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == from) {
      out += to;
    } else {
      out += c;
    }
  }
  return out;
}

std::string bool_text(bool value) {
  return value ? "true" : "false";
}

template <class E>
std::string name_of(E value) {
  return std::string(json::enum_name(value));
}

// An absent value stays absent, so that text_or_dash can show it as "-" instead of as some default
// name.
template <class E>
std::optional<std::string> optional_name(const std::optional<E>& value) {
  if (!value) return std::nullopt;
  return name_of(*value);
}

template <class N>
std::optional<std::string> optional_number(const std::optional<N>& value) {
  if (!value) return std::nullopt;
  return std::to_string(*value);
}

std::string join(std::span<const std::string> texts, std::string_view separator) {
  std::string out;
  for (const auto& t : texts) {
    // The first element is recognised by its address, which works because the loop binds
    // references into the span; iterating over copies would put a separator in front of the first
    // text.
    if (&t != texts.data()) out += separator;
    out += t;
  }
  return out;
}

// The pairs come out in key order, as the map keeps them: tool and status give "status=404", then
// "tool=codex".
std::vector<std::string> param_texts(const std::map<std::string, std::string>& params) {
  std::vector<std::string> out;
  for (const auto& [key, value] : params) out.push_back(key + "=" + value);
  return out;
}

// A table with at least one row, else the italic placeholder; a blank line after either.
template <class Row, class Cells>
void push_table_or(std::string& report, std::span<const std::string_view> columns,
                   const std::vector<Row>& rows, Cells cells, std::string_view placeholder,
                   const SecretMask& secrets) {
  if (rows.empty()) {
    report += placeholder;
    report += "\n\n";
    return;
  }
  push_table_header(report, columns);
  for (const auto& row : rows) {
    // cells must return as many texts as there are columns, in the same order. It may return them
    // raw, because push_table_row masks and escapes them.
    const std::vector<std::string> values = cells(row);
    push_table_row(report, values, secrets);
  }
  report += "\n";
}

void push_header(std::string& report, const ReportAppInfo& app, const config::AppConfig& config,
                 const machine::EnvSnapshot* snapshot, const std::string& generated,
                 const SecretMask& secrets) {
  report += "# Quorvalent Onboarding diagnostic report\n\n";
  push_report_line(report, "generated", generated, secrets);
  push_report_line(report, "app", app.name + " " + app.version, secrets);
  push_report_line(report, "config source", name_of(app.configSource), secrets);
  push_report_line(report, "company", config.company.name, secrets);
  // The preset is asked for per tool, so the report shows the address meant for Codex and the one
  // meant for Claude Code separately.
  push_report_line(report, "gateway preset",
                   gateway::gateway_preset_for_tool(config.gateway, ToolKind::Codex).baseUrl,
                   secrets);
  push_report_line(report, "gateway preset (claude code)",
                   gateway::gateway_preset_for_tool(config.gateway, ToolKind::ClaudeCode).baseUrl,
                   secrets);
  // With a snapshot the platform details come from it. Without one the app's own platform and
  // architecture are used, and the lines with no other source are left out.
  if (snapshot != nullptr) {
    const machine::OsInfo& os = snapshot->os;
    push_report_line(report, "platform", name_of(os.platform), secrets);
    push_report_line(report, "arch", os.arch, secrets);
    push_report_line(report, "os version", os.version, secrets);
    push_report_line(report, "build", text_or_dash(optional_number(os.build)), secrets);
    push_report_line(report, "shell", os.shell, secrets);
    // An unknown admin state is shown as "-", which keeps it apart from a known "false".
    push_report_line(report, "admin", os.isAdmin ? bool_text(*os.isAdmin) : std::string("-"),
                     secrets);
    push_report_line(report, "snapshot", snapshot->generatedAt, secrets);
    push_report_line(report, "overall", name_of(snapshot->overall), secrets);
  } else {
    push_report_line(report, "platform", app.platform, secrets);
    push_report_line(report, "arch", app.arch, secrets);
    push_report_line(report, "snapshot", "none", secrets);
  }
  report += "\n";
}

void push_snapshot_tables(std::string& report, const machine::EnvSnapshot* snapshot,
                          const SecretMask& secrets) {
  static const std::vector<machine::CheckResult> no_checks;
  static const std::vector<machine::ToolInfo> no_tools;
  static const std::vector<machine::EnvVarFinding> no_findings;

  report += "## Checks\n\n";
  constexpr std::string_view check_columns[] = {"id", "status", "code", "details"};
  push_table_or(
      report, check_columns, snapshot ? snapshot->checks : no_checks,
      [](const machine::CheckResult& c) {
        // Parameters and free details share one column, parameters first: target=x with the detail
        // "slow" reads "target=x; slow".
        std::vector<std::string> details = param_texts(c.params);
        details.insert(details.end(), c.details.begin(), c.details.end());
        return std::vector<std::string>{name_of(c.id), name_of(c.status), c.code,
                                        join(details, "; ")};
      },
      "_no check results_", secrets);

  report += "## Tools\n\n";
  constexpr std::string_view tool_columns[] = {"tool", "installed", "version", "path", "on PATH"};
  push_table_or(
      report, tool_columns, snapshot ? snapshot->tools : no_tools,
      [](const machine::ToolInfo& t) {
        return std::vector<std::string>{name_of(t.id), bool_text(t.installed),
                                        text_or_dash(t.version), text_or_dash(t.path),
                                        bool_text(t.onPath)};
      },
      "_no tool information_", secrets);

  report += "## Environment variables\n\n";
  constexpr std::string_view env_columns[] = {"name", "present", "value (masked)", "sources"};
  push_table_or(
      report, env_columns, snapshot ? snapshot->envVars : no_findings,
      [](const machine::EnvVarFinding& f) {
        // A variable without sources gives an empty text here, which the cell's clean-up turns
        // into "-".
        std::vector<std::string> sources;
        for (const auto& s : f.sources) sources.push_back(name_of(s.kind) + ": " + s.location);
        return std::vector<std::string>{f.name, bool_text(f.presentInSession),
                                        text_or_dash(f.valueMasked), join(sources, "; ")};
      },
      "_no environment variable findings_", secrets);
}

void push_verification(std::string& report, const std::vector<VerifyResult>& verify,
                       const SecretMask& secrets) {
  report += "## Verification\n\n";
  // An empty list means that no verification ran; a tool that was verified and failed still gets
  // its section.
  if (verify.empty()) {
    report += "_not run_\n\n";
    return;
  }
  for (const VerifyResult& result : verify) {
    report += "### " + name_of(result.tool) + "\n\n";
    push_report_line(report, "ok", bool_text(result.ok), secrets);
    push_report_line(report, "cli ok", bool_text(result.cli.ok), secrets);
    push_report_line(report, "cli version", text_or_dash(result.cli.version), secrets);
    push_report_line(report, "cli path", text_or_dash(result.cli.path), secrets);
    push_report_line(report, "cli error class", text_or_dash(optional_name(result.cli.errorClass)),
                     secrets);
    push_report_line(report, "cli output (redacted)", text_or_dash(result.cli.outputTail), secrets);
    // The gateway test is optional within a result. One line says it was not tested, so that its
    // absence is not taken for a failure.
    if (!result.gateway) {
      push_report_line(report, "gateway", "not tested", secrets);
    } else {
      const gateway::GatewayCheck& g = *result.gateway;
      push_report_line(report, "gateway ok", bool_text(g.ok), secrets);
      push_report_line(report, "gateway http status", text_or_dash(optional_number(g.httpStatus)),
                       secrets);
      push_report_line(report, "gateway latency ms", text_or_dash(optional_number(g.latencyMs)),
                       secrets);
      push_report_line(report, "gateway error class", text_or_dash(optional_name(g.errorClass)),
                       secrets);
      push_report_line(report, "gateway message (redacted)", text_or_dash(g.message), secrets);
    }
    std::vector<std::string> terminals;
    for (const auto& t : result.runningTerminals) terminals.push_back(t.name);
    push_report_line(report, "running terminals", join_or_none(terminals), secrets);
    report += "\n";
  }
}

// The diagnoses may arrive with raw parameters; masking happens as the cells are written. Their
// actions and checklists are not part of the table.
void push_diagnoses(std::string& report, const std::vector<Diagnosis>& diagnoses,
                    const SecretMask& secrets) {
  report += "## Diagnoses\n\n";
  constexpr std::string_view columns[] = {"rule", "severity", "code", "params"};
  push_table_or(
      report, columns, diagnoses,
      [](const Diagnosis& d) {
        return std::vector<std::string>{d.ruleId, name_of(d.severity), d.code,
                                        join(param_texts(d.params), "; ")};
      },
      "_none_", secrets);
}

void push_config_presence(std::string& report, const config::AppConfig& config,
                          const ReportMachine& machine) {
  report += "## Config presence (read-only)\n\n";
  // Lines prepared by the caller are used when given, which saves reading the files again;
  // otherwise they are worked out here from the home folder.
  const std::vector<std::string> lines =
      machine.presence ? *machine.presence
                       : config_presence_lines(config, machine.home, machine.files);
  // These lines are appended as they are, without sanitize_report_cell, so their pipes are not
  // escaped; the mask over the finished report still covers them.
  for (const auto& line : lines) report += line + "\n";
  report += "\n";
}

void push_notes(std::string& report) {
  report +=
      "## Notes\n\n"
      "- Generated locally by Quorvalent Onboarding; nothing was sent anywhere.\n"
      "- API keys and other secrets are never included; values are masked or omitted.\n"
      "- Config files were only read for this report; in these folders the app writes only the "
      "Codex config.toml and its backups, when you apply or restore it.\n";
}

}  // namespace

std::string sanitize_report_cell(std::string_view value, const SecretMask& secrets) {
  // Masking comes first, on the untouched text: a secret holding a line break or a pipe would no
  // longer match once those were replaced.
  std::string cell = secrets.mask(value);
  for (char& c : cell) {
    // A line break would end the list item or table row early. A "\r\n" pair becomes two spaces.
    if (c == '\r' || c == '\n') c = ' ';
  }
  // An unescaped pipe would start a new column, so "a|b" is written with a backslash before the
  // pipe.
  cell = replace_char(cell, '|', "\\|");
  const std::string_view trimmed = text::trim(cell);
  // The result is never empty: blank input becomes "-". The view points into the local cell, so
  // its text is copied out before returning.
  return trimmed.empty() ? std::string("-") : std::string(trimmed);
}

// The key is written without masking or escaping, so it should be a fixed label; anything variable
// belongs in value.
void push_report_line(std::string& report, std::string_view key, std::string_view value,
                      const SecretMask& secrets) {
  report += "- ";
  report += key;
  report += ": ";
  report += sanitize_report_cell(value, secrets);
  report += "\n";
}

// Writes the two lines a Markdown table starts with: columns a and b give "| a | b |" and then "|
// --- | --- |". Column names are written unescaped.
void push_table_header(std::string& report, std::span<const std::string_view> columns) {
  report += "|";
  for (std::string_view column : columns) {
    report += " ";
    report += column;
    report += " |";
  }
  report += "\n|";
  // There must be one separator per column, or the lines are not read as a table.
  for (std::size_t i = 0; i < columns.size(); ++i) report += " --- |";
  report += "\n";
}

void push_table_row(std::string& report, std::span<const std::string> cells,
                    const SecretMask& secrets) {
  report += "|";
  for (const std::string& cell : cells) {
    report += " ";
    report += sanitize_report_cell(cell, secrets);
    report += " |";
  }
  report += "\n";
}

// Only an absent value becomes "-" here. A present but empty one passes through and gets its dash
// in sanitize_report_cell.
std::string text_or_dash(const std::optional<std::string>& value) {
  return value ? *value : std::string("-");
}

DiagnosticReport render_diagnostic_report(const ReportAppInfo& app, const config::AppConfig& config,
                                          const machine::EnvSnapshot* snapshot,
                                          const std::vector<Diagnosis>& diagnoses,
                                          const std::vector<VerifyResult>& verify,
                                          const ReportMachine& machine) {
  // Formatted once, so that the time in the text and generatedAt are the same.
  const std::string generated = rfc3339_utc(machine.now);
  std::string report;
  push_header(report, app, config, snapshot, generated, machine.secrets);
  push_snapshot_tables(report, snapshot, machine.secrets);
  push_verification(report, verify, machine.secrets);
  push_diagnoses(report, diagnoses, machine.secrets);
  push_config_presence(report, config, machine);
  push_notes(report);
  // The mask over the whole text also reaches what was appended without sanitize_report_cell, such
  // as the presence lines. The version is returned outside that text and needs its own masking.
  return {.generatedAt = generated,
          .appVersion = machine.secrets.mask(app.version),
          .markdown = machine.secrets.mask(report)};
}

DiagnosticReport build_diagnostic_report(const VerifyContext& ctx,
                                         std::optional<machine::EnvSnapshot> snapshot,
                                         std::vector<Diagnosis> diagnoses,
                                         std::optional<std::vector<VerifyResult>> verify) {
  // Must come before anything is masked, so that values stored on the machine are recognised in
  // the texts below.
  machine::learn_stored_secrets(*ctx.learned, *ctx.stored_env, ctx.folders, ctx.files, ctx.env);
  // One reading serves both the secrets to learn and the lines to show, so the two agree even if a
  // file changes meanwhile.
  const ConfigPresence presence = read_config_presence(ctx.config, ctx.folders.home(), ctx.files);
  // Secrets found in the Codex settings are added before the lines are produced and the report is
  // rendered; learned later, they would be missed by those masks.
  ctx.learned->learn_credentials(presence.codex_secrets);
  const std::vector<std::string> lines = shown_presence_lines(presence, ctx.secrets);
  // A missing snapshot is passed as null and missing results as an empty list, which is shown as
  // not run. The renderer gets a pointer to the local lines, which live until it has returned.
  return render_diagnostic_report(ctx.app, ctx.config, snapshot ? &*snapshot : nullptr, diagnoses,
                                  verify.value_or(std::vector<VerifyResult>{}),
                                  {.home = ctx.folders.home(),
                                   .now = ctx.clock.wall_now(),
                                   .files = ctx.files,
                                   .secrets = ctx.secrets,
                                   .presence = &lines});
}

}  // namespace qo::verify
