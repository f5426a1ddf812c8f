#pragma once

// What verifying one tool asks and answers: does the tool start in a terminal opened now, does
// the gateway accept the typed values, and which terminals must be reopened.

#include <optional>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "core/error_class.h"
#include "core/json_record.h"
#include "gateway/gateway_probe.h"
#include "verify/diagnosis.h"
#include "verify/terminals.h"

namespace qo::verify {

struct VerifyRequest {
  ToolKind tool = ToolKind::Codex;
  // The gateway values to probe; none: no probe.
  std::optional<gateway::GatewayProbeRequest> gateway;
  bool operator==(const VerifyRequest&) const = default;
};
QO_RECORD(VerifyRequest, tool, gateway)

// The tool's version command run as a new terminal would run it.
struct CliCheck {
  bool ok = false;  // exit code 0 within the time limit
  std::optional<std::string> version;
  std::optional<std::string> path;        // the executable as found
  std::optional<std::string> outputTail;  // the end of the output, or an error; secrets masked
  std::optional<ErrorClass> errorClass;
  bool operator==(const CliCheck&) const = default;
};
QO_RECORD(CliCheck, ok, version, path, outputTail, errorClass)

struct VerifyResult {
  ToolKind tool = ToolKind::Codex;
  CliCheck cli;
  std::optional<gateway::GatewayCheck> gateway;  // none when no probe ran
  std::vector<TerminalProcess> runningTerminals;
  bool ok = false;
  std::vector<Diagnosis> diagnoses;
  bool operator==(const VerifyResult&) const = default;
};
QO_RECORD(VerifyResult, tool, cli, gateway, runningTerminals, ok, diagnoses)

}  // namespace qo::verify
