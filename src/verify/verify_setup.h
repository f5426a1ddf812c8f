#pragma once

// Verifying one tool: its version command run as a terminal opened now would
// run it, one probe of the gateway with the typed values, and the terminals
// still open, all at once; the failures found become diagnoses.

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "config/app_config.h"
#include "core/runtime.h"
#include "net/http_client.h"
#include "platform/environment.h"
#include "platform/known_folders.h"
#include "platform/registry.h"
#include "process/command.h"
#include "process/command_runner.h"
#include "secrets/mask.h"
#include "verify/context.h"
#include "verify/diagnosis.h"
#include "verify/verify_result.h"

namespace qo::verify {

// Runs the three checks together and answers with their outcomes, the diagnoses
// of what failed and whether everything worked. Every failure is part of the
// answer.
Task<VerifyResult> verify_setup(VerifyContext ctx, VerifyRequest request);

// The tool's version command in a new session's environment. A tool that is not
// on that PATH is not run, even when it is found elsewhere: `path` then says
// where.
Task<CliCheck> run_cli_check(const VerifyContext& ctx, config::ToolKind tool);

// The end of a failed run's output, stdout before stderr: its last 5 lines masked
// by `secrets`; nothing when that is blank.
std::optional<std::string> cli_output_tail(const process::CommandOutput& output,
                                           const SecretMask& secrets);

// The failures of one verification, the tool's before the gateway's. A time-out
// of the tool is a failed command; the gateway's `target` is the typed base
// URL, trimmed, as `secrets` shows an address (`SecretMask::mask_address`: its
// login masked as a request reads it, with every secret known).
std::vector<Symptom> verification_symptoms(config::ToolKind tool, const CliCheck& cli,
                                           const std::optional<gateway::GatewayCheck>& gateway,
                                           std::string_view base_url, const SecretMask& secrets);

}  // namespace qo::verify
