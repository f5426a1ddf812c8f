/*
 * Checks the preset built into the program: that it reads, that it survives a round trip through
 * JSON, and that the build filled in its registry address. The embedded text is compared with the
 * copy deployed beside the test binary and with the template in the source tree, which must still
 * hold the placeholder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "config/app_config.h"
#include "config/embedded_preset.h"

namespace qo::config {
namespace {

// Read in binary so that the comparison is byte for byte. A file that cannot be opened gives empty
// text and no error.
std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Settings that do not read fail the test here and yield default settings, so the caller goes on
// without touching an absent value.
AppConfig preset() {
  auto doc = json::parse(embedded_preset_text());
  EXPECT_TRUE(doc.ok());
  auto config = parse_app_config(*doc);
  EXPECT_TRUE(config.ok()) << config.error().text();
  return config.ok() ? *config : AppConfig{};
}

TEST(PresetTest, ReadsAndAnswersTheElevenKeysWithoutComments) {
  const AppConfig config = preset();
  EXPECT_EQ(config.schemaVersion, 1u);
  EXPECT_EQ(config.gateway.protocol, GatewayProtocol::Responses);
  EXPECT_FALSE(config.gateway.claudeCode.baseUrl.empty());
  EXPECT_EQ(config.gateway.claudeCode.defaultModel, "claude-sonnet-5");
  // A hard stop, since the next line indexes the second tool.
  ASSERT_EQ(config.tools.size(), 2u);
  EXPECT_EQ(config.tools[1].id, ToolKind::ClaudeCode);
  EXPECT_EQ(config.requirements.os.windows.minBuild, 19041u);
  EXPECT_EQ(config.envVarsToInspect.size(), 10u);
  EXPECT_FALSE(config.telemetry.enabled);
  EXPECT_EQ(config.telemetry.endpoint, "");
  // The lists must hold an entry before front() may be called on them.
  ASSERT_FALSE(config.mirrors.npmRegistries.empty());
  ASSERT_FALSE(config.mirrors.nodeDist.empty());
  EXPECT_EQ(config.mirrors.npmRegistries.front().id, "official");
  EXPECT_EQ(config.mirrors.nodeDist.front().id, "official");

  const json::Value answer = serialize_app_config(config);
  EXPECT_EQ(answer.size(), 11u);
  const std::string text = json::dump(answer);
  EXPECT_EQ(text.find("$comment"), std::string::npos);
  EXPECT_EQ(json::dump(answer["gateway"]["claudeCode"]),
            R"({"baseUrl":"https://gateway.example.com","defaultModel":"claude-sonnet-5"})");

  // What get_app_config answers reads back into the same settings.
  auto again = parse_app_config(answer);
  ASSERT_TRUE(again.ok());
  // The written text is compared instead of the settings themselves, which covers whatever fields
  // are written.
  EXPECT_EQ(json::dump(serialize_app_config(*again)), text);
}

TEST(PresetTest, TheBuildFilledTheRegistryAndDeployedTheSameText) {
  const std::string embedded(embedded_preset_text());
  // No piece of a placeholder may be left, so the build has replaced it.
  EXPECT_EQ(embedded.find("@NPM_"), std::string::npos);
  const std::string official = preset().mirrors.npmRegistries.front().url;
  EXPECT_TRUE(official.starts_with("https://") || official.starts_with("http://")) << official;
  EXPECT_TRUE(official.ends_with("/")) << official;

  // The repository keeps the placeholder, never the registry's address.
  const std::string committed =
      file_text(std::filesystem::path(QO_SOURCE_DIR) / "resources" / "app-config.json");
  EXPECT_NE(committed.find("\"@NPM_REGISTRY@\""), std::string::npos);
  // The address comes from the built preset, so the check follows whichever registry the build was
  // given.
  EXPECT_EQ(committed.find(official), std::string::npos);

  const auto deployed = std::filesystem::path(QO_TEST_BIN_DIR) / "resources" / "app-config.json";
  // Checked first, because file_text would turn a missing file into a puzzling comparison with
  // empty text.
  ASSERT_TRUE(std::filesystem::exists(deployed)) << deployed;
  EXPECT_EQ(file_text(deployed), embedded);
}

}  // namespace
}  // namespace qo::config
