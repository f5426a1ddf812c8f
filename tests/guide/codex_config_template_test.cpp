// The config.toml text rendered for the configure screen.
#include "guide/codex_config_template.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/scratch_folder.h"

namespace qo::guide {
namespace {

// Rendering opens nothing.
platform::RecordingOpener nothing_opened;

config::AppConfig settings(config::GatewayProtocol protocol = config::GatewayProtocol::Responses) {
  config::AppConfig config;
  config.gateway.baseUrl = "https://gw.example.com/v1";
  config.gateway.protocol = protocol;
  config.gateway.presetProviderName = " Company ";
  return config;
}

CodexConfigRequest full_request() {
  return {.providerName = " Team GW ",
          .baseUrl = " https://gw.example.com ",
          .model = " gpt-5 ",
          .reasoningEffort = "high",
          .autoCompactScope = AutoCompactScope::Total};
}

TEST(CodexConfigTemplate, FullRequestGivesSixteenLines) {
  EXPECT_EQ(render_codex_config_template({settings(), nothing_opened}, full_request()),
            "model = \"gpt-5\"\n"
            "model_provider = \"cliproxyapi\"\n"
            "model_reasoning_effort = \"high\"\n"
            "sandbox_mode = \"workspace-write\"\n"
            "model_context_window = 372000\n"
            "model_auto_compact_token_limit = 300000\n"
            "model_auto_compact_token_limit_scope = \"total\"\n"
            "\n"
            "service_tier = \"priority\"\n"
            "\n"
            "[model_providers.cliproxyapi]\n"
            "name = \"Team GW\"\n"
            "base_url = \"https://gw.example.com/v1\"\n"
            "wire_api = \"responses\"\n"
            "requires_openai_auth = true\n"
            "experimental_bearer_token = \"<API-KEY>\"\n");
}

TEST(CodexConfigTemplate, BlankValuesLeaveTheirLinesOut) {
  CodexConfigRequest request = full_request();
  request.model = " ";
  request.reasoningEffort = "\t";
  request.autoCompactScope = AutoCompactScope::BodyAfterPrefix;
  const std::string text = render_codex_config_template({settings(), nothing_opened}, request);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 14);
  EXPECT_EQ(text.find("model = "), std::string::npos);
  EXPECT_EQ(text.find("model_reasoning_effort"), std::string::npos);
  EXPECT_NE(text.find("model_auto_compact_token_limit_scope = \"body_after_prefix\"\n"),
            std::string::npos);

  // The provider name falls back to the company's, and goes when that is blank too.
  request.providerName = "  ";
  EXPECT_NE(render_codex_config_template({settings(), nothing_opened}, request)
                .find("name = \"Company\"\n"),
            std::string::npos);
  config::AppConfig unnamed = settings();
  unnamed.gateway.presetProviderName = " ";
  EXPECT_EQ(render_codex_config_template({unnamed, nothing_opened}, request).find("name = "),
            std::string::npos);
}

TEST(CodexConfigTemplate, BasicStringsEscapeWhatTomlRequires) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"a\"b", R"("a\"b")"},
      {"a\\b", R"("a\\b")"},
      {"a\tb\nc\rd", R"("a\tb\nc\rd")"},
      {std::string("a\x01z", 3), R"("a\u0001z")"},
      {"a\x7f", R"("a\u007F")"},
      {"\x1f", R"("\u001F")"},
      {"模型 é", "\"模型 é\""},
      {"", R"("")"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(toml_basic_string(text), expected) << text;
}

TEST(CodexConfigTemplate, BaseAddressFollowsTheCompanyProtocol) {
  struct Case {
    config::GatewayProtocol protocol;
    std::string typed, expected;
  };
  const std::vector<Case> cases{
      {config::GatewayProtocol::Responses, "https://gw.example.com", "https://gw.example.com/v1"},
      {config::GatewayProtocol::ChatCompletions, "https://gw.example.com/",
       "https://gw.example.com/v1"},
      {config::GatewayProtocol::AnthropicMessages, "https://gw.example.com",
       "https://gw.example.com"},
      {config::GatewayProtocol::Responses, "  not a url  ", "not a url"},
      {config::GatewayProtocol::Responses, "", ""},
  };
  for (const auto& c : cases) {
    CodexConfigRequest request = full_request();
    request.baseUrl = c.typed;
    const std::string text =
        render_codex_config_template({settings(c.protocol), nothing_opened}, request);
    EXPECT_NE(text.find("base_url = " + toml_basic_string(c.expected) + "\n"), std::string::npos)
        << c.typed << "\n"
        << text;
    // Whatever the gateway speaks, Codex CLI talks "responses" to it.
    EXPECT_NE(text.find("wire_api = \"responses\"\n"), std::string::npos);
  }
}

// What Codex CLI will read: a real TOML reader finds exactly the keys and values the template
// means, with the key put in its place and awkward values in the request.
TEST(CodexConfigTemplate, ARealTomlReaderFindsTheIntendedValues) {
  qo::testing::ScratchFolder folder;
  const std::string checker = R"(import json, sys, tomllib
with open(sys.argv[1], "rb") as f:
    doc = tomllib.load(f)
expected = json.load(open(sys.argv[2], encoding="utf-8"))
if doc != expected:
    print(json.dumps(doc, ensure_ascii=False))
    sys.exit(1)
)";
  folder.write("check.py", checker);
  struct Case {
    std::string model, provider, key;
  };
  const std::vector<Case> cases{
      {"gpt-5", "Team", "sk-abcdefghijklmnop0123456789"},
      {"q\"uote\\back\tslash\x01\x7f", "名字 \"x\"", "sk-with-#-and-'-inside"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    CodexConfigRequest request = full_request();
    request.model = c.model;
    request.providerName = c.provider;
    std::string text = render_codex_config_template({settings(), nothing_opened}, request);
    text.replace(text.find(kApiKeyPlaceholder), kApiKeyPlaceholder.size(), c.key);
    const json::Value expected = {
        {"model", c.model},
        {"model_provider", "cliproxyapi"},
        {"model_reasoning_effort", "high"},
        {"sandbox_mode", "workspace-write"},
        {"model_context_window", 372000},
        {"model_auto_compact_token_limit", 300000},
        {"model_auto_compact_token_limit_scope", "total"},
        {"service_tier", "priority"},
        {"model_providers",
         {{"cliproxyapi",
           {{"name", c.provider},
            {"base_url", "https://gw.example.com/v1"},
            {"wire_api", "responses"},
            {"requires_openai_auth", true},
            {"experimental_bearer_token", c.key}}}}},
    };
    const std::string n = std::to_string(i);
    folder.write("config" + n + ".toml", text);
    folder.write("expected" + n + ".json", json::dump(expected));
    const std::string command = "/usr/bin/python3 '" + (folder.path() / "check.py").string() +
                                "' '" + (folder.path() / ("config" + n + ".toml")).string() +
                                "' '" + (folder.path() / ("expected" + n + ".json")).string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << text;
  }
}

}  // namespace
}  // namespace qo::guide
