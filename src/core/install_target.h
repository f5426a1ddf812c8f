#pragma once

#include "core/json_record.h"

namespace qo {

// What the install step can install: Node.js, the two command-line tools, CC Switch and the Codex
// desktop app. Log lines and error texts name a target by its identifier ("ClaudeCode").
enum class InstallTarget { Node, Codex, ClaudeCode, CcSwitch, CodexApp };

QO_ENUM(InstallTarget, (Node, "node"), (Codex, "codex"), (ClaudeCode, "claude-code"),
        (CcSwitch, "cc-switch"), (CodexApp, "codex-app"))

}  // namespace qo
