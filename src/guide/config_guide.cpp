#include "guide/config_guide.h"

#include "core/text.h"

namespace qo::guide {
namespace {

using config::ToolKind;

// A company value to copy, only when it holds something besides white space; never trimmed.
std::optional<std::string> copy_value(const std::string& source) {
  if (text::trim(source).empty()) return std::nullopt;
  return source;
}

GuideStep step(std::string id, std::map<std::string, std::string> params = {},
               std::optional<std::string> copy = std::nullopt,
               std::optional<GuideBranch> branch = std::nullopt) {
  GuideStep s{.id = id, .code = std::move(id), .params = std::move(params)};
  s.copyValue = std::move(copy);
  s.branch = branch;
  return s;
}

}  // namespace

ConfigGuide build_config_guide(const GuideContext& ctx, ToolKind tool) {
  const config::AppConfig& settings = ctx.config;
  const bool codex = tool == ToolKind::Codex;
  gateway::GuidePreset preset = gateway::gateway_preset_for_tool(settings.gateway, tool);
  if (!codex) preset.reasoningEffortHint.clear();
  const std::optional<GuideBranch> shared =
      codex ? std::optional(GuideBranch::ApiKey) : std::nullopt;
  const std::string tool_text = json::write(tool).get<std::string>();

  std::vector<GuideStep> steps;
  GuideStep open = step("open_cc_switch");
  open.verifyCheck = machine::CheckId::CcSwitch;
  steps.push_back(std::move(open));
  steps.push_back(step("select_tool_tab", {{"tool", tool_text}}));
  if (codex) {
    steps.push_back(step("add_official_provider", {}, std::nullopt, GuideBranch::ChatgptLogin));
    steps.push_back(step("login_chatgpt", {}, std::nullopt, GuideBranch::ChatgptLogin));
  }
  steps.push_back(step("add_provider", {{"provider_name", preset.providerName}},
                       copy_value(preset.providerName), shared));
  // The address goes whole, password and all: it is what the user copies and what the page sends
  // to the gateway and into config.toml. The page masks the password where it draws the address.
  steps.push_back(
      step("paste_base_url", {{"base_url", preset.baseUrl}}, copy_value(preset.baseUrl), shared));
  if (codex) {
    steps.push_back(step("choose_protocol",
                         {{"protocol", json::write(preset.protocol).get<std::string>()}},
                         std::nullopt, GuideBranch::ApiKey));
  }
  steps.push_back(step("paste_api_key", {}, std::nullopt, shared));
  steps.push_back(step(
      "set_model",
      {{"model_hint", preset.modelHint}, {"reasoning_effort_hint", preset.reasoningEffortHint}},
      copy_value(preset.modelHint), shared));
  steps.push_back(step("save_and_activate", {}, std::nullopt, shared));
  if (codex) steps.push_back(step("apply_codex_config"));
  steps.push_back(step("close_terminals"));
  steps.push_back(step("verify", {{"tool", tool_text}}));
  return {.tool = tool, .preset = std::move(preset), .steps = std::move(steps)};
}

}  // namespace qo::guide
