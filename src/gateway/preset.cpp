/*
 * Chooses the values one tool gets from the shared preset and the Claude Code block, and rewrites
 * the base URL only when Claude Code falls back to the shared one.
 */
#include "gateway/preset.h"

#include "core/text.h"

namespace qo::gateway {
namespace {

bool is_blank(std::string_view s) {
  return text::trim(s).empty();
}

// The site root of a shared base that ends in "/v1" (trailing slashes ignored); any other base
// trimmed, its trailing slashes kept.
std::string claude_code_base(std::string_view shared) {
  const std::string_view trimmed = text::trim(shared);
  // Slashes are dropped on a working copy just for the test: "host/v1//" gives "host", while
  // "host/api/" comes back with its slash.
  std::string_view work = trimmed;
  while (work.ends_with('/')) work.remove_suffix(1);
  if (work.ends_with("/v1")) return std::string(work.substr(0, work.size() - 3));
  return std::string(trimmed);
}

}  // namespace

GuidePreset gateway_preset_for_tool(const config::GatewayPreset& gateway, config::ToolKind tool) {
  if (tool == config::ToolKind::Codex) {
    return {.providerName = gateway.presetProviderName,
            .baseUrl = gateway.baseUrl,
            .protocol = gateway.protocol,
            .modelHint = gateway.defaultModel,
            .reasoningEffortHint = gateway.defaultReasoningEffort};
  }
  // Its own base URL is returned as stored, even when it ends in "/v1"; white space alone counts
  // as blank.
  const auto& own = gateway.claudeCode;
  return {.providerName = gateway.presetProviderName,
          .baseUrl = is_blank(own.baseUrl) ? claude_code_base(gateway.baseUrl) : own.baseUrl,
          .protocol = config::GatewayProtocol::AnthropicMessages,
          .modelHint = is_blank(own.defaultModel) ? gateway.defaultModel : own.defaultModel,
          .reasoningEffortHint = {}};
}

}  // namespace qo::gateway
