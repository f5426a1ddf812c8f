// The company's gateway values per tool.
#include "gateway/preset.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qo::gateway {
namespace {

using config::GatewayProtocol;
using config::ToolKind;

config::GatewayPreset shared(std::string base, std::string cc_base = "",
                             std::string cc_model = "") {
  config::GatewayPreset preset;
  preset.baseUrl = std::move(base);
  preset.protocol = GatewayProtocol::ChatCompletions;
  preset.presetProviderName = " Company ";
  preset.defaultModel = " gpt ";
  preset.defaultReasoningEffort = "high";
  preset.claudeCode.baseUrl = std::move(cc_base);
  preset.claudeCode.defaultModel = std::move(cc_model);
  return preset;
}

TEST(GatewayPreset, CodexTakesEverySettingAsStored) {
  const auto preset = gateway_preset_for_tool(shared(" https://gw.example/v1/ "), ToolKind::Codex);
  EXPECT_EQ(json::dump(json::write(preset)),
            R"({"providerName":" Company ","baseUrl":" https://gw.example/v1/ ",)"
            R"("protocol":"chat_completions","modelHint":" gpt ","reasoningEffortHint":"high"})");
}

TEST(GatewayPreset, ClaudeCodeDerivesItsBaseAndFallsBackToSharedValues) {
  struct Case {
    std::string base, cc_base, expected;
  };
  const std::vector<Case> cases{
      {" https://gw.example/v1/ ", "", "https://gw.example"},
      {"https://gw.example/v1//", " \t", "https://gw.example"},
      {"https://gw.example/v1", "", "https://gw.example"},
      {" https://gw.example/ ", "", "https://gw.example/"},
      {"https://gw.example/V1", "", "https://gw.example/V1"},
      {"https://gw.example/v10", "", "https://gw.example/v10"},
      {"https://gw.example/api/v1x", "", "https://gw.example/api/v1x"},
      {"/v1", "", ""},
      {"https://gw.example/v1", " https://cc.example ", " https://cc.example "},
  };
  for (const auto& c : cases) {
    const auto preset = gateway_preset_for_tool(shared(c.base, c.cc_base), ToolKind::ClaudeCode);
    EXPECT_EQ(preset.baseUrl, c.expected) << c.base << " / " << c.cc_base;
    EXPECT_EQ(preset.protocol, GatewayProtocol::AnthropicMessages);
    EXPECT_EQ(preset.reasoningEffortHint, "");
    EXPECT_EQ(preset.providerName, " Company ");
  }
  EXPECT_EQ(gateway_preset_for_tool(shared("x", "", "  "), ToolKind::ClaudeCode).modelHint,
            " gpt ");
  EXPECT_EQ(gateway_preset_for_tool(shared("x", "", "claude"), ToolKind::ClaudeCode).modelHint,
            "claude");
}

}  // namespace
}  // namespace qo::gateway
