// The configuration guide's steps per tool.
#include "guide/config_guide.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qo::guide {
namespace {

// Rendering opens nothing.
platform::RecordingOpener nothing_opened;

using config::ToolKind;

config::AppConfig settings(std::string provider = " Company ") {
  config::AppConfig config;
  config.gateway.baseUrl = "https://gw.example/v1";
  config.gateway.protocol = config::GatewayProtocol::ChatCompletions;
  config.gateway.presetProviderName = std::move(provider);
  config.gateway.defaultModel = "gpt-x";
  config.gateway.defaultReasoningEffort = "high";
  return config;
}

// One step as a compact line: id, params, copy value, check and branch.
std::vector<std::string> lines(const ConfigGuide& guide) {
  std::vector<std::string> out;
  for (const auto& step : guide.steps) {
    EXPECT_EQ(step.id, step.code);
    const json::Value written = json::write(step);
    out.push_back(json::dump(written));
  }
  return out;
}

TEST(ConfigGuide, CodexHasThirteenStepsOnTwoBranches) {
  const ConfigGuide guide = build_config_guide({settings(), nothing_opened}, ToolKind::Codex);
  const std::vector<std::string> expected{
      R"({"id":"open_cc_switch","code":"open_cc_switch","params":{},"copyValue":null,"verifyCheck":"cc_switch","branch":null})",
      R"({"id":"select_tool_tab","code":"select_tool_tab","params":{"tool":"codex"},"copyValue":null,"verifyCheck":null,"branch":null})",
      R"({"id":"add_official_provider","code":"add_official_provider","params":{},"copyValue":null,"verifyCheck":null,"branch":"chatgpt_login"})",
      R"({"id":"login_chatgpt","code":"login_chatgpt","params":{},"copyValue":null,"verifyCheck":null,"branch":"chatgpt_login"})",
      R"({"id":"add_provider","code":"add_provider","params":{"provider_name":" Company "},"copyValue":" Company ","verifyCheck":null,"branch":"api_key"})",
      R"({"id":"paste_base_url","code":"paste_base_url","params":{"base_url":"https://gw.example/v1"},"copyValue":"https://gw.example/v1","verifyCheck":null,"branch":"api_key"})",
      R"({"id":"choose_protocol","code":"choose_protocol","params":{"protocol":"chat_completions"},"copyValue":null,"verifyCheck":null,"branch":"api_key"})",
      R"({"id":"paste_api_key","code":"paste_api_key","params":{},"copyValue":null,"verifyCheck":null,"branch":"api_key"})",
      R"({"id":"set_model","code":"set_model","params":{"model_hint":"gpt-x","reasoning_effort_hint":"high"},"copyValue":"gpt-x","verifyCheck":null,"branch":"api_key"})",
      R"({"id":"save_and_activate","code":"save_and_activate","params":{},"copyValue":null,"verifyCheck":null,"branch":"api_key"})",
      R"({"id":"apply_codex_config","code":"apply_codex_config","params":{},"copyValue":null,"verifyCheck":null,"branch":null})",
      R"({"id":"close_terminals","code":"close_terminals","params":{},"copyValue":null,"verifyCheck":null,"branch":null})",
      R"({"id":"verify","code":"verify","params":{"tool":"codex"},"copyValue":null,"verifyCheck":null,"branch":null})",
  };
  EXPECT_EQ(lines(guide), expected);
  EXPECT_EQ(json::dump(json::write(guide.preset)),
            R"({"providerName":" Company ","baseUrl":"https://gw.example/v1",)"
            R"("protocol":"chat_completions","modelHint":"gpt-x","reasoningEffortHint":"high"})");

  // What the page shows for the ChatGPT sign-in: the shared steps and that branch's own.
  std::vector<std::string> chatgpt;
  for (const auto& step : guide.steps) {
    if (!step.branch || *step.branch == GuideBranch::ChatgptLogin) chatgpt.push_back(step.id);
  }
  EXPECT_EQ(chatgpt, (std::vector<std::string>{"open_cc_switch", "select_tool_tab",
                                               "add_official_provider", "login_chatgpt",
                                               "apply_codex_config", "close_terminals", "verify"}));
}

TEST(ConfigGuide, ClaudeCodeHasNineStepsWithoutBranches) {
  config::AppConfig config = settings();
  config.gateway.claudeCode.baseUrl = "https://cc.example";
  const ConfigGuide guide = build_config_guide({config, nothing_opened}, ToolKind::ClaudeCode);
  const std::vector<std::string> expected{
      R"({"id":"open_cc_switch","code":"open_cc_switch","params":{},"copyValue":null,"verifyCheck":"cc_switch","branch":null})",
      R"({"id":"select_tool_tab","code":"select_tool_tab","params":{"tool":"claude-code"},"copyValue":null,"verifyCheck":null,"branch":null})",
      R"({"id":"add_provider","code":"add_provider","params":{"provider_name":" Company "},"copyValue":" Company ","verifyCheck":null,"branch":null})",
      R"({"id":"paste_base_url","code":"paste_base_url","params":{"base_url":"https://cc.example"},"copyValue":"https://cc.example","verifyCheck":null,"branch":null})",
      R"({"id":"paste_api_key","code":"paste_api_key","params":{},"copyValue":null,"verifyCheck":null,"branch":null})",
      R"({"id":"set_model","code":"set_model","params":{"model_hint":"gpt-x","reasoning_effort_hint":""},"copyValue":"gpt-x","verifyCheck":null,"branch":null})",
      R"({"id":"save_and_activate","code":"save_and_activate","params":{},"copyValue":null,"verifyCheck":null,"branch":null})",
      R"({"id":"close_terminals","code":"close_terminals","params":{},"copyValue":null,"verifyCheck":null,"branch":null})",
      R"({"id":"verify","code":"verify","params":{"tool":"claude-code"},"copyValue":null,"verifyCheck":null,"branch":null})",
  };
  EXPECT_EQ(lines(guide), expected);
  EXPECT_EQ(guide.preset.protocol, config::GatewayProtocol::AnthropicMessages);
  EXPECT_EQ(guide.preset.reasoningEffortHint, "");
}

TEST(ConfigGuide, GivesTheBaseUrlWholeWithItsPassword) {
  config::AppConfig config = settings();
  config.gateway.baseUrl = "https://team:gwPass2024@gw.example/v1";
  const ConfigGuide guide = build_config_guide({config, nothing_opened}, ToolKind::Codex);
  EXPECT_EQ(guide.preset.baseUrl, "https://team:gwPass2024@gw.example/v1");
  const auto step = std::find_if(guide.steps.begin(), guide.steps.end(),
                                 [](const GuideStep& s) { return s.id == "paste_base_url"; });
  ASSERT_NE(step, guide.steps.end());
  EXPECT_EQ(step->params.at("base_url"), "https://team:gwPass2024@gw.example/v1");
  EXPECT_EQ(step->copyValue, "https://team:gwPass2024@gw.example/v1");
}

TEST(ConfigGuide, BlankValuesGiveNoCopyValueButKeepTheRawParameter) {
  config::AppConfig config = settings(" \u3000 ");
  config.gateway.defaultModel = "";
  for (const auto tool : {ToolKind::Codex, ToolKind::ClaudeCode}) {
    const ConfigGuide guide = build_config_guide({config, nothing_opened}, tool);
    for (const auto& step : guide.steps) {
      if (step.id == "add_provider") {
        EXPECT_FALSE(step.copyValue.has_value());
        EXPECT_EQ(step.params.at("provider_name"), " \u3000 ");
      }
      if (step.id == "set_model") {
        EXPECT_FALSE(step.copyValue.has_value());
        EXPECT_EQ(step.params.at("model_hint"), "");
      }
    }
  }
}

}  // namespace
}  // namespace qo::guide
