#pragma once

// The rule engine: observed failures, and the last environment snapshot when the page has one,
// turned into explained faults with their fixes. At most one diagnosis per fault letter, the
// blocking ones first. Pure apart from reading where npm puts its global commands.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "core/json_record.h"
#include "core/platform_kind.h"
#include "core/runtime.h"
#include "machine/env_snapshot.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "verify/context.h"
#include "verify/diagnosis.h"

namespace qo::verify {

// The argument of `diagnose`: what the page observed and its last snapshot (none before any
// check has run).
struct DiagnoseRequest {
  std::vector<Symptom> symptoms;
  std::optional<machine::EnvSnapshot> snapshot;
  bool operator==(const DiagnoseRequest&) const = default;
};
QO_RECORD(DiagnoseRequest, symptoms, snapshot)

// What a rule may look at: the settings copy, the snapshot or none, and the user's folders, the
// files and the program's environment (for npm's global prefix).
struct RuleContext {
  const config::AppConfig& config;
  const machine::EnvSnapshot* snapshot = nullptr;
  const platform::KnownFolders& folders;
  const platform::Files& files;
  const platform::Environment& env;

  // The snapshot's platform, "windows" without one.
  Platform platform() const;
  // The word that ends instruction codes: "windows" on Windows, "macos" everywhere else.
  std::string_view os_word() const;
};

// Every diagnosis for the symptoms (in the order received) and the context's snapshot, one per
// fault letter, stably sorted most severe first. Never fails.
std::vector<Diagnosis> run_diagnosis_rules(const std::vector<Symptom>& symptoms,
                                           const RuleContext& ctx);

// The diagnoses as they are answered: the texts of their parameters (and of their instructions'
// parameters) masked, a symptom's text among them as the page sent it; what a fix acts on (a
// folder to repair) stays whole.
std::vector<Diagnosis> shown_diagnoses(std::vector<Diagnosis> diagnoses, const SecretMask& secrets);

// The rules' view of a command's context, with the page's snapshot or none.
RuleContext rule_context(const VerifyContext& ctx, const machine::EnvSnapshot* snapshot);

// The diagnose command: the rules over the page's symptoms and snapshot. The rules may read
// ~/.npmrc, which may be a FIFO or lie on a stalled network home: they run on the blocking pool.
Task<std::vector<Diagnosis>> diagnose(VerifyContext ctx, DiagnoseRequest request);

// The diagnosis one symptom explains, if any.
std::optional<Diagnosis> diagnose_symptom(const Symptom& symptom, const RuleContext& ctx);

// The rules shared by several symptoms (and the snapshot).
Diagnosis rule_auth_key_checklist(config::ToolKind tool, std::optional<uint16_t> status);
Diagnosis rule_url_recheck(config::ToolKind tool, const config::AppConfig& config);
Diagnosis rule_protocol_mismatch(config::ToolKind tool, std::optional<uint16_t> status,
                                 config::GatewayProtocol gateway_protocol);
Diagnosis rule_path_not_refreshed(config::ToolKind tool, const RuleContext& ctx);
Diagnosis rule_network_unreachable(std::string_view target);

// The names of the "env_var_conflict" symptoms, trimmed, blanks dropped, in byte order.
std::set<std::string> conflict_names_from_symptoms(const std::vector<Symptom>& symptoms);

// A network check that warned or failed because its target could not be reached.
bool is_unreachable_network_check(const machine::CheckResult& check);

}  // namespace qo::verify
