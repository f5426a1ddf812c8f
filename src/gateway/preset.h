#pragma once

// The company's gateway values for one tool. The settings hold one preset written for Codex CLI
// and a small block of what differs for Claude Code; every place that needs the values for one
// tool (the configuration guide, the URL rules, the URL diagnosis, the report) asks here.

#include <string>

#include "config/app_config.h"
#include "core/json_record.h"

namespace qo::gateway {

struct GuidePreset {
  std::string providerName;
  std::string baseUrl;
  config::GatewayProtocol protocol = config::GatewayProtocol::Responses;
  std::string modelHint;
  std::string reasoningEffortHint;
  bool operator==(const GuidePreset&) const = default;
};
QO_RECORD(GuidePreset, providerName, baseUrl, protocol, modelHint, reasoningEffortHint)

// Codex takes every value exactly as stored. Claude Code takes its own base URL and model when
// they are not blank, else the shared ones, its base without a final "/v1" (the tool appends
// "/v1/messages" itself); its protocol is always "anthropic_messages", with no reasoning effort.
GuidePreset gateway_preset_for_tool(const config::GatewayPreset& gateway, config::ToolKind tool);

}  // namespace qo::gateway
