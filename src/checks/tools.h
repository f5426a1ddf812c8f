#pragma once

// The "codex" and "claude_code" checks: is the tool installed, on the PATH of a new terminal,
// and does it start? Besides the result each reports a `ToolInfo` for the snapshot.

#include "checks/context.h"
#include "config/app_config.h"
#include "machine/env_snapshot.h"

namespace qo::checks {

Task<CheckOutcome> check_tool(const CheckContext& ctx, config::ToolKind kind);

// True when a failed launcher's output says it could not find Node.js: it names node (in double
// quotes, single quotes or as "node:") and says "not recognized", "not found" or "no such file".
bool output_says_node_missing(std::string_view output);

}  // namespace qo::checks
