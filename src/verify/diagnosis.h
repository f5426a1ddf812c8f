#pragma once

// The words in which the program speaks about failures and their remedies: the observed failure
// (`Symptom`), the explained fault with its fixes (`Diagnosis`) and their JSON forms. Records
// carry codes, never sentences; the page turns each code into text in the user's language.

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "config/app_config.h"
#include "core/fix_action.h"
#include "core/json_record.h"
#include "core/severity.h"

namespace qo::verify {

using config::ToolKind;
using qo::FixAction;

namespace symptom {

// The gateway answered the tool's request with this HTTP status.
struct HttpStatus {
  uint16_t status = 0;
  ToolKind tool = ToolKind::Codex;
  bool operator==(const HttpStatus&) const = default;
};
QO_RECORD(HttpStatus, status, tool)

// The tool's command was not found.
struct CommandNotFound {
  ToolKind tool = ToolKind::Codex;
  bool operator==(const CommandNotFound&) const = default;
};
QO_RECORD(CommandNotFound, tool)

// The tool's command failed; `outputTail` is the redacted end of its output ("" for none).
struct CommandFailed {
  ToolKind tool = ToolKind::Codex;
  std::string outputTail;
  bool operator==(const CommandFailed&) const = default;
};
QO_RECORD(CommandFailed, tool, outputTail)

// The new configuration has not taken effect for the tool.
struct NoEffectAfterConfig {
  ToolKind tool = ToolKind::Codex;
  bool operator==(const NoEffectAfterConfig&) const = default;
};
QO_RECORD(NoEffectAfterConfig, tool)

// `target` was not reachable.
struct NetworkError {
  std::string target;
  bool operator==(const NetworkError&) const = default;
};
QO_RECORD(NetworkError, target)

// Reaching `target` timed out.
struct Timeout {
  std::string target;
  bool operator==(const Timeout&) const = default;
};
QO_RECORD(Timeout, target)

// The operating system blocked the program `app`.
struct AppBlockedByOs {
  std::string app;
  bool operator==(const AppBlockedByOs&) const = default;
};
QO_RECORD(AppBlockedByOs, app)

// The environment variable `name` conflicts with the configuration.
struct EnvVarConflict {
  std::string name;
  bool operator==(const EnvVarConflict&) const = default;
};
QO_RECORD(EnvVarConflict, name)

// The gateway refused the request form of the tool's protocol.
struct ProtocolMismatch {
  ToolKind tool = ToolKind::Codex;
  bool operator==(const ProtocolMismatch&) const = default;
};
QO_RECORD(ProtocolMismatch, tool)

}  // namespace symptom

// One observed failure, the input of the diagnosis rules. Built in memory by verification or read
// from the page; never written.
using Symptom =
    std::variant<symptom::HttpStatus, symptom::CommandNotFound, symptom::CommandFailed,
                 symptom::NoEffectAfterConfig, symptom::NetworkError, symptom::Timeout,
                 symptom::AppBlockedByOs, symptom::EnvVarConflict, symptom::ProtocolMismatch>;

// One explained fault: the rule's letter ("A" to "G", "GW", "NET"), its dotted code (the key of
// the page's texts), the values for those texts, the fixes offered and the steps to check.
struct Diagnosis {
  std::string ruleId;
  Severity severity = Severity::Info;
  std::string code;
  std::map<std::string, std::string> params;
  std::vector<FixAction> actions;
  std::vector<std::string> checklist;
  bool operator==(const Diagnosis&) const = default;
};
QO_RECORD(Diagnosis, ruleId, severity, code, params, actions, checklist)
// The diagnosis words are read as a map of their keys: of a key repeated, the later value counts.
QO_REPEATED_KEYS_KEEP_LATER(Diagnosis)

}  // namespace qo::verify

namespace qo::verify::symptom {
// Declared in the namespace of the alternatives, where lookup from the JSON mapper finds it.
QO_TAGGED(Symptom, "kind", (HttpStatus, "http_status"), (CommandNotFound, "command_not_found"),
          (CommandFailed, "command_failed"), (NoEffectAfterConfig, "no_effect_after_config"),
          (NetworkError, "network_error"), (Timeout, "timeout"),
          (AppBlockedByOs, "app_blocked_by_os"), (EnvVarConflict, "env_var_conflict"),
          (ProtocolMismatch, "protocol_mismatch"))
QO_REPEATED_KEYS_KEEP_LATER(Symptom)
}  // namespace qo::verify::symptom
