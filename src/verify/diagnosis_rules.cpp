/*
 * Turns symptoms and an optional environment snapshot into explained faults with suggested fixes.
 * run_diagnosis_rules collects candidates from the symptoms, then from the snapshot, then from
 * conflicting variables; it keeps the first candidate per rule id and sorts what is left by
 * severity. The rule_ functions fill in a Diagnosis through make and work on raw values, so
 * masking is a separate pass in shown_diagnoses that has to come last. diagnose ties the steps
 * together on the blocking pool, after the stored secrets have been learned.
 */
#include "verify/diagnosis_rules.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <iterator>
#include <string_view>
#include <utility>

#include "core/case_mapping.h"
#include "core/text.h"
#include "gateway/preset.h"
#include "machine/env_sources.h"
#include "machine/npm_prefix.h"
#include "machine/secret_sources.h"
#include "net/web_url.h"

namespace qo::verify {
namespace {

using config::ToolKind;
using machine::CheckId;
using machine::CheckStatus;

std::string tool_name(ToolKind tool) {
  return std::string(json::enum_name(tool));
}

// rule_id is the key run_diagnosis_rules deduplicates by, so two rules that shared one would hide
// each other's results.
Diagnosis make(std::string rule_id, Severity severity, std::string code,
               std::map<std::string, std::string> params, std::vector<FixAction> actions,
               std::vector<std::string> checklist) {
  return {.ruleId = std::move(rule_id),
          .severity = severity,
          .code = std::move(code),
          .params = std::move(params),
          .actions = std::move(actions),
          .checklist = std::move(checklist)};
}

FixAction go_to_step(WizardStep step) {
  return fix::GoToStep{step};
}

// "C": the new settings are not seen by the terminals that were already open.
Diagnosis rule_restart_terminal(ToolKind tool) {
  return make("C", Severity::Warning, "session.restart_terminal", {{"tool", tool_name(tool)}},
              {fix::Rerun{}}, {"close_all_terminals", "close_ide_terminals", "reopen_and_retry"});
}

// "G": the system refused to start a program.
Diagnosis rule_app_blocked(std::string_view app, std::string_view os_word) {
  std::map<std::string, std::string> params{{"app", std::string(app)}};
  std::vector<std::string> checklist =
      os_word == "windows"
          ? std::vector<std::string>{"smartscreen_more_info", "run_anyway"}
          : std::vector<std::string>{"gatekeeper_open_anyway", "remove_quarantine"};
  // The instructions get their own copy of params, which must be taken before params is moved into
  // the diagnosis below.
  FixAction instructions = fix::Instructions{
      .code = "diagnose:os.app_blocked.instructions." + std::string(os_word), .params = params};
  return make("G", Severity::Warning, "os.app_blocked", std::move(params),
              {std::move(instructions)}, std::move(checklist));
}

// "GW": the gateway or what lies behind it is overloaded or failing.
Diagnosis rule_gateway_upstream(uint16_t status) {
  return make("GW", Severity::Warning, "gateway.upstream", {{"status", std::to_string(status)}},
              {fix::Rerun{}}, {"wait_retry", "contact_support"});
}

// "D": variables that override the tools' own gateway settings.
Diagnosis rule_env_conflict(const std::set<std::string>& names, std::string_view os_word) {
  // The set is ordered and free of duplicates, so the same names give the same text whatever order
  // they were found in: B and A become "A, B".
  std::string joined;
  for (const auto& name : names) {
    if (!joined.empty()) joined += ", ";
    joined += name;
  }
  std::map<std::string, std::string> params{{"names", std::move(joined)}};
  FixAction instructions = fix::Instructions{
      .code = "diagnose:env.conflict.instructions." + std::string(os_word), .params = params};
  return make("D", Severity::Warning, "env.conflict", std::move(params), {std::move(instructions)},
              {"inspect", "remove_manually", "restart_terminal"});
}

// Where a failing tool's output sends the user, by the first group of words it holds.
std::optional<Diagnosis> diagnose_output(ToolKind tool, std::string_view output_tail,
                                         const RuleContext& ctx) {
  // No output gives nothing to match, so the failure stays unexplained.
  if (output_tail.empty()) return std::nullopt;
  // The words searched for below must be written in lower case, because only the output is
  // lowered.
  const std::string lowered = to_lower_full(output_tail);
  const auto holds_any = [&](std::initializer_list<std::string_view> words) {
    return std::ranges::any_of(
        words, [&](std::string_view word) { return lowered.find(word) != std::string::npos; });
  };
  // The groups are tried in order and the first match returns. Output holding both "command not
  // found" and "401" is therefore reported as a path fault, not a key fault.
  if (holds_any({"is not recognized", "command not found", "no such file or directory",
                 "not found on path"})) {
    return rule_path_not_refreshed(tool, ctx);
  }
  if (holds_any({"enotfound", "econnrefused", "econnreset", "etimedout", "eai_again", "getaddrinfo",
                 "fetch failed", "network error"})) {
    // The output is not searched for the address that failed; the configured gateway is named
    // instead, by host when its base URL parses and has one, else by the whole configured text.
    const std::string& base = ctx.config.gateway.baseUrl;
    const auto url = net::parse_web_url(base);
    return rule_network_unreachable(url.ok() && !url->host.empty() ? url->host : base);
  }
  // The match is on text, not on a received HTTP status, so no status is passed and the diagnosis
  // has no "status" parameter.
  if (holds_any({"401", "403", "unauthorized", "invalid api key", "incorrect api key"})) {
    return rule_auth_key_checklist(tool, std::nullopt);
  }
  if (holds_any({"404"})) return rule_url_recheck(tool, ctx.config);
  return std::nullopt;
}

// The folder a tool's launcher should be found in: from the snapshot's first entry for the tool
// (npm's folder, else the folder of the found file), else npm's global prefix.
std::string launcher_dir(ToolKind tool, const RuleContext& ctx) {
  // Without a snapshot, or without an entry for the tool, the lookup goes straight to npm's
  // prefix.
  if (const machine::EnvSnapshot* snapshot = ctx.snapshot) {
    const auto info = std::ranges::find(snapshot->tools, tool, &machine::ToolInfo::id);
    if (info != snapshot->tools.end()) {
      std::optional<std::string> candidate = info->npmGlobalBin;
      // The found file counts only when npmGlobalBin is absent. A blank npmGlobalBin still counts
      // as a candidate here, is refused by the trim test below, and leads to the prefix without
      // trying the file.
      if (!candidate && info->path) {
        const std::filesystem::path file(*info->path);
        // A path that is only a root names no file and is skipped. A bare file name such as
        // "codex" has an empty parent, which the next test refuses.
        if (file.has_relative_path()) candidate = file.parent_path().string();
      }
      if (candidate && !text::trim(*candidate).empty()) return *candidate;
    }
  }
  const auto prefix = machine::npm_global_prefix(ctx.folders, ctx.files, ctx.env);
  // An empty result means the folder is unknown; rule_path_not_refreshed then leaves out the
  // repair action.
  return prefix ? prefix->string() : std::string();
}

// At most one "NET" for the snapshot's unreachable network checks: gateway first, then npm,
// then github; blocking only when one of them failed.
std::optional<Diagnosis> unreachable_network_diagnosis(const machine::EnvSnapshot& snapshot) {
  // The position in this array is the sort key. It lists the same three ids that
  // is_unreachable_network_check accepts, so the search in the sort finds each selected check.
  constexpr std::array<CheckId, 3> rank{CheckId::NetworkGateway, CheckId::NetworkNpm,
                                        CheckId::NetworkGithub};
  // These pointers refer into snapshot.checks, which is not changed while they are in use.
  std::vector<const machine::CheckResult*> selected;
  for (const auto& check : snapshot.checks) {
    if (is_unreachable_network_check(check)) selected.push_back(&check);
  }
  if (selected.empty()) return std::nullopt;
  // Checks received as npm, gateway have keys 1 and 0 and come out as gateway, npm. Checks with
  // equal ids keep their snapshot order.
  std::ranges::stable_sort(selected, {}, [&](const machine::CheckResult* check) {
    return std::ranges::find(rank, check->id) - rank.begin();
  });
  std::vector<std::string> targets;
  for (const auto* check : selected) {
    const auto target = check->params.find("target");
    // A check without a usable target adds no name, yet it stays in selected and still counts
    // towards the severity below.
    if (target == check->params.end() || text::trim(target->second).empty()) continue;
    // Two checks that report the same target list it once, at the place of the higher ranked one.
    if (std::ranges::find(targets, target->second) == targets.end()) {
      targets.push_back(target->second);
    }
  }
  std::string joined;
  for (const auto& target : targets) {
    if (!joined.empty()) joined += ", ";
    joined += target;
  }
  // With no target named by any check, "-" stands in so that the parameter is not empty.
  Diagnosis diagnosis = rule_network_unreachable(targets.empty() ? "-" : joined);
  const bool any_failed = std::ranges::any_of(
      selected, [](const auto* check) { return check->status == CheckStatus::Fail; });
  // The shared rule starts out as Blocking; it is lowered when all the selected checks merely
  // warned.
  if (!any_failed) diagnosis.severity = Severity::Warning;
  return diagnosis;
}

// The conflicting names the snapshot's "env_vars" check reports: the findings that were seen
// under such a name, else the names listed in its "names" parameter.
void add_snapshot_conflict_names(const machine::EnvSnapshot& snapshot,
                                 std::set<std::string>& names) {
  const auto check =
      std::ranges::find(snapshot.checks, CheckId::EnvVars, &machine::CheckResult::id);
  if (check == snapshot.checks.end()) return;
  // A check with another status contributes nothing, even if the snapshot's findings hold
  // conflicting names.
  if (check->status != CheckStatus::Warn && check->status != CheckStatus::Fail) return;
  // Tracks whether the findings matched, not whether the set grew: a name already gathered from a
  // symptom still counts and keeps the fallback below from running.
  bool added = false;
  for (const auto& finding : snapshot.envVars) {
    // A variable counts as seen when it is set in the session or recorded in at least one source,
    // so one that is stored but not yet loaded is included.
    const bool seen = finding.presentInSession || !finding.sources.empty();
    if (seen && machine::is_conflicting_env_var_name(finding.name)) {
      names.insert(finding.name);
      added = true;
    }
  }
  if (added) return;
  const auto listed = check->params.find("names");
  if (listed == check->params.end()) return;
  // A list such as "A, ,B" yields A and B: the pieces are trimmed and blank ones dropped. These
  // names are taken as listed, without the is_conflicting_env_var_name test.
  for (std::string_view piece : text::split(listed->second, ',')) {
    piece = text::trim(piece);
    if (!piece.empty()) names.emplace(piece);
  }
}

}  // namespace

Platform RuleContext::platform() const {
  return snapshot != nullptr ? snapshot->os.platform : Platform::Windows;
}

std::string_view RuleContext::os_word() const {
  return platform() == Platform::Windows ? "windows" : "macos";
}

Diagnosis rule_auth_key_checklist(ToolKind tool, std::optional<uint16_t> status) {
  std::map<std::string, std::string> params{{"tool", tool_name(tool)}};
  // The key is left out rather than set to an empty text when no status is known, as when the
  // fault was read from a tool's output.
  if (status) params["status"] = std::to_string(*status);
  return make("A", Severity::Blocking, "auth.key_checklist", std::move(params),
              {go_to_step(WizardStep::Configure)},
              {"whitespace", "provider_selected", "key_valid"});
}

// The status is fixed because diagnose_symptom and diagnose_output come here on a 404 alone. The
// expected address is the preset for this tool, not the raw gateway setting.
Diagnosis rule_url_recheck(ToolKind tool, const config::AppConfig& config) {
  return make(
      "B", Severity::Blocking, "url.rule_recheck",
      {{"tool", tool_name(tool)},
       {"status", "404"},
       {"expected_base_url", gateway::gateway_preset_for_tool(config.gateway, tool).baseUrl}},
      {go_to_step(WizardStep::Configure)}, {"trailing_slash", "v1_suffix", "hash_literal"});
}

Diagnosis rule_protocol_mismatch(ToolKind tool, std::optional<uint16_t> status,
                                 config::GatewayProtocol gateway_protocol) {
  // Claude Code is held to the Anthropic Messages protocol whatever the gateway is configured for;
  // other tools are judged by the configured protocol. The parameter and the checklist both follow
  // this choice.
  const auto protocol =
      tool == ToolKind::ClaudeCode ? config::GatewayProtocol::AnthropicMessages : gateway_protocol;
  std::map<std::string, std::string> params{{"tool", tool_name(tool)},
                                            {"protocol", std::string(json::enum_name(protocol))}};
  if (status) params["status"] = std::to_string(*status);
  std::vector<std::string> checklist =
      protocol == config::GatewayProtocol::AnthropicMessages
          ? std::vector<std::string>{"confirm_gateway_protocol", "check_anthropic_base_url"}
          : std::vector<std::string>{"confirm_gateway_protocol", "use_responses",
                                     "use_cc_switch_proxy"};
  return make("F", Severity::Blocking, "protocol.mismatch", std::move(params),
              {go_to_step(WizardStep::Configure)}, std::move(checklist));
}

Diagnosis rule_path_not_refreshed(ToolKind tool, const RuleContext& ctx) {
  const auto spec = std::ranges::find(ctx.config.tools, tool, &config::ToolSpec::id);
  // A tool missing from the configuration still gets its diagnosis, with an empty binary name.
  const std::string binary = spec != ctx.config.tools.end() ? spec->binary : std::string();
  const std::string dir = launcher_dir(tool, ctx);
  // The order is repair, install step, rerun. When the folder is unknown the list starts at the
  // install step.
  std::vector<FixAction> actions;
  // The fix needs the real folder; only the shown parameter is masked (`shown_diagnoses`).
  if (!text::trim(dir).empty()) actions.push_back(fix::RepairPath{dir});
  actions.push_back(go_to_step(WizardStep::Install));
  actions.push_back(fix::Rerun{});
  return make("E", Severity::Blocking, "path.not_refreshed",
              {{"tool", tool_name(tool)}, {"binary", binary}, {"dir", dir}}, std::move(actions),
              {"restart_terminal", "check_npm_prefix_on_path", "reinstall"});
}

// Blocking by default; unreachable_network_diagnosis lowers the severity afterwards when no check
// failed outright.
Diagnosis rule_network_unreachable(std::string_view target) {
  return make("NET", Severity::Blocking, "network.unreachable", {{"target", std::string(target)}},
              {fix::Rerun{}}, {"check_vpn_proxy", "try_mirror", "retry"});
}

std::optional<Diagnosis> diagnose_symptom(const Symptom& symptom, const RuleContext& ctx) {
  // The branch is chosen at compile time from the type the variant holds, so each branch may use
  // the fields of its own symptom type.
  return std::visit(
      [&](const auto& s) -> std::optional<Diagnosis> {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, symptom::HttpStatus>) {
          const uint16_t status = s.status;
          // A request the gateway calls malformed is read as the tool speaking another protocol
          // than the gateway.
          if (status == 400 || status == 422) {
            return rule_protocol_mismatch(s.tool, status, ctx.config.gateway.protocol);
          }
          if (status == 401 || status == 403) return rule_auth_key_checklist(s.tool, status);
          if (status == 404) return rule_url_recheck(s.tool, ctx.config);
          if (status == 429 || (status >= 500 && status <= 599)) {
            return rule_gateway_upstream(status);
          }
          // Other statuses have no rule: 503 gives "GW" above, while 418 ends here without a
          // diagnosis.
          return std::nullopt;
        } else if constexpr (std::is_same_v<S, symptom::CommandNotFound>) {
          return rule_path_not_refreshed(s.tool, ctx);
        } else if constexpr (std::is_same_v<S, symptom::CommandFailed>) {
          return diagnose_output(s.tool, s.outputTail, ctx);
        } else if constexpr (std::is_same_v<S, symptom::NoEffectAfterConfig>) {
          return rule_restart_terminal(s.tool);
        } else if constexpr (std::is_same_v<S, symptom::NetworkError> ||
                             std::is_same_v<S, symptom::Timeout>) {
          return rule_network_unreachable(s.target);
        } else if constexpr (std::is_same_v<S, symptom::AppBlockedByOs>) {
          return rule_app_blocked(s.app, ctx.os_word());
        } else if constexpr (std::is_same_v<S, symptom::EnvVarConflict>) {
          return std::nullopt;  // gathered for the "env.conflict" diagnosis
        } else {
          // Makes a symptom type added to the variant later fail to compile until it gets its own
          // branch, instead of passing as a protocol mismatch.
          static_assert(std::is_same_v<S, symptom::ProtocolMismatch>);
          return rule_protocol_mismatch(s.tool, std::nullopt, ctx.config.gateway.protocol);
        }
      },
      symptom);
}

// Complements diagnose_symptom, which yields nothing for these symptoms: their names are merged
// into one diagnosis instead of competing for the same letter.
std::set<std::string> conflict_names_from_symptoms(const std::vector<Symptom>& symptoms) {
  std::set<std::string> names;
  for (const auto& s : symptoms) {
    if (const auto* conflict = std::get_if<symptom::EnvVarConflict>(&s)) {
      const std::string_view name = text::trim(conflict->name);
      if (!name.empty()) names.emplace(name);
    }
  }
  return names;
}

bool is_unreachable_network_check(const machine::CheckResult& check) {
  const bool network = check.id == CheckId::NetworkNpm || check.id == CheckId::NetworkGateway ||
                       check.id == CheckId::NetworkGithub;
  const bool bad = check.status == CheckStatus::Warn || check.status == CheckStatus::Fail;
  // The code is tested as well as the status, so a network check that warned for another reason is
  // not reported as unreachable.
  return network && bad && check.code == "network.unreachable";
}

std::vector<Diagnosis> run_diagnosis_rules(const std::vector<Symptom>& symptoms,
                                           const RuleContext& ctx) {
  const machine::EnvSnapshot* snapshot = ctx.snapshot;
  std::vector<Diagnosis> candidates;
  // Symptoms go first so that they win over the snapshot for the same letter. If one tool's
  // command was not found and the snapshot shows another tool off PATH, both produce "E" and the
  // symptom's is kept.
  for (const auto& s : symptoms) {
    if (auto diagnosis = diagnose_symptom(s, ctx)) candidates.push_back(std::move(*diagnosis));
  }
  if (snapshot != nullptr) {
    for (const auto& tool : snapshot->tools) {
      // A tool that is not installed is no path fault. Several tools off PATH each add an "E", of
      // which the first survives.
      if (tool.installed && !tool.onPath) {
        candidates.push_back(rule_path_not_refreshed(tool.id, ctx));
      }
    }
    if (auto network = unreachable_network_diagnosis(*snapshot)) {
      candidates.push_back(std::move(*network));
    }
  }
  // Names from both origins are joined before the rule runs, because a second "D" would be dropped
  // below together with its names.
  std::set<std::string> names = conflict_names_from_symptoms(symptoms);
  if (snapshot != nullptr) add_snapshot_conflict_names(*snapshot, names);
  if (!names.empty()) candidates.push_back(rule_env_conflict(names, ctx.os_word()));

  // One per fault letter: the first produced wins.
  std::vector<Diagnosis> kept;
  std::set<std::string> letters;
  for (auto& diagnosis : candidates) {
    // insert reports false in second when the letter is already taken, and the later diagnosis is
    // dropped.
    if (letters.insert(diagnosis.ruleId).second) kept.push_back(std::move(diagnosis));
  }
  // Relies on Severity values that rise with gravity. Being stable, the sort turns GW (Warning), A
  // (Blocking), C (Warning) into A, GW, C.
  std::ranges::stable_sort(kept, std::ranges::greater{}, &Diagnosis::severity);
  return kept;
}

std::vector<Diagnosis> shown_diagnoses(std::vector<Diagnosis> diagnoses,
                                       const SecretMask& secrets) {
  for (Diagnosis& diagnosis : diagnoses) {
    for (auto& [name, value] : diagnosis.params) value = secrets.mask(value);
    for (FixAction& action : diagnosis.actions) {
      // Instructions carry their own copy of the parameters, so masking the diagnosis's params
      // alone would leave the raw text here.
      if (auto* instructions = std::get_if<fix::Instructions>(&action)) {
        for (auto& [name, value] : instructions->params) value = secrets.mask(value);
      }
    }
  }
  return diagnoses;
}

// The result holds references into ctx and the snapshot pointer as given, so both must outlive it.
RuleContext rule_context(const VerifyContext& ctx, const machine::EnvSnapshot* snapshot) {
  return {.config = ctx.config,
          .snapshot = snapshot,
          .folders = ctx.folders,
          .files = ctx.files,
          .env = ctx.env};
}

Task<std::vector<Diagnosis>> diagnose(VerifyContext ctx, DiagnoseRequest request) {
  // Both arguments are taken by value and live in the coroutine's frame, which stays in place
  // while the work is awaited; that is what lets the lambda capture them by reference.
  co_return co_await run_blocking(ctx.runtime, [&ctx, &request] {
    // The symptoms quote what the page saw (an app, an address, a program's output): they are
    // masked of what the machine stores too, also when the reading the start began is not in yet.
    machine::learn_stored_secrets(*ctx.learned, *ctx.stored_env, ctx.folders, ctx.files, ctx.env);
    const machine::EnvSnapshot* snapshot = request.snapshot ? &*request.snapshot : nullptr;
    return shown_diagnoses(run_diagnosis_rules(request.symptoms, rule_context(ctx, snapshot)),
                           ctx.secrets);
  });
}

}  // namespace qo::verify
