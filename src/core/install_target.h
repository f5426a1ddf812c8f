#pragma once

#include <string_view>

#include "core/json_record.h"

namespace qo {

// What the install step can install: Node.js, the two command-line tools, CC Switch and the Codex
// desktop app.
enum class InstallTarget { Node, Codex, ClaudeCode, CcSwitch, CodexApp };

QO_ENUM(InstallTarget, (Node, "node"), (Codex, "codex"), (ClaudeCode, "claude-code"),
        (CcSwitch, "cc-switch"), (CodexApp, "codex-app"))

// The name used in log lines and error texts: "Node", "Codex", "ClaudeCode", "CcSwitch",
// "CodexApp".
constexpr std::string_view install_target_log_name(InstallTarget target) {
  switch (target) {
    case InstallTarget::Node: return "Node";
    case InstallTarget::Codex: return "Codex";
    case InstallTarget::ClaudeCode: return "ClaudeCode";
    case InstallTarget::CcSwitch: return "CcSwitch";
    case InstallTarget::CodexApp: return "CodexApp";
  }
  return "";
}

}  // namespace qo
