#include "app/system_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "config/embedded_preset.h"

namespace qo::app {
namespace {

using testing::TempApp;

constexpr std::string_view kKey = "Software\\quorvalent\\Quorvalent Onboarding";

TEST(LocaleHint, ComesFromTheInstallerLanguageThenLangThenLcAll) {
  struct Case {
    std::optional<platform::RegistryValue> installer;
    std::optional<std::string> lang;
    std::optional<std::string> lc_all;
    std::string hint;
  };
  using platform::RegistryValue;
  const std::vector<Case> cases{
      {RegistryValue::string("2052"), "C", std::nullopt, "zh-CN"},
      {RegistryValue::string("1033"), "zh_CN.UTF-8", std::nullopt, "en"},
      {RegistryValue::string(" 2052\t"), std::nullopt, std::nullopt, "zh-CN"},
      {RegistryValue::string("+1033"), std::nullopt, std::nullopt, "en"},
      {RegistryValue::expand_string("2052"), std::nullopt, std::nullopt, "zh-CN"},
      // Japanese, a sign, a stray letter, an overflow or a number value fall through.
      {RegistryValue::string("1041"), "zh_CN.UTF-8", std::nullopt, "zh-CN"},
      {RegistryValue::string("-1033"), std::nullopt, std::nullopt, ""},
      {RegistryValue::string("2052a"), "C", std::nullopt, "en"},
      {RegistryValue::string("+"), "C", std::nullopt, "en"},
      {RegistryValue::string("4294969348"), "C", std::nullopt, "en"},
      {RegistryValue::dword(2052), std::nullopt, std::nullopt, ""},
      // No installer value.
      {std::nullopt, "zh_CN.UTF-8", std::nullopt, "zh-CN"},
      {std::nullopt, "ZH", std::nullopt, "zh-CN"},
      {std::nullopt, "C", std::nullopt, "en"},
      {std::nullopt, "z", std::nullopt, "en"},
      {std::nullopt, "", "zh_CN.UTF-8", ""},
      {std::nullopt, std::nullopt, "zh_TW.UTF-8", "zh-CN"},
      {std::nullopt, std::nullopt, "en_US.UTF-8", "en"},
      {std::nullopt, std::nullopt, std::nullopt, ""},
  };
  EXPECT_EQ(installer_key_path(), kKey);
  for (const Case& c : cases) {
    qo::testing::ScratchFolder root;
    platform::JsonRegistryStore registry(root.path() / "registry.json");
    if (c.installer) {
      ASSERT_TRUE(registry
                      .write_value(platform::RegistryRoot::CurrentUser, kKey, "Installer Language",
                                   *c.installer)
                      .ok());
    }
    platform::MemoryEnvironment env;
    env.set("LANG", c.lang);
    env.set("LC_ALL", c.lc_all);
    EXPECT_EQ(locale_hint(registry, env), c.hint)
        << (c.installer ? c.installer->raw_text() : "-") << " / " << c.lang.value_or("-") << " / "
        << c.lc_all.value_or("-");
  }
}

TEST(SystemUri, StorePageNeedsAPlainProductId) {
  auto config = config::parse_app_config(*json::parse(config::embedded_preset_text()));
  ASSERT_TRUE(config.ok());
  for (const auto& [id, uri] : std::vector<std::pair<std::string, std::string>>{
           {" 9PLM9XGG6VKS ", "ms-windows-store://pdp/?productid=9PLM9XGG6VKS"},
           {"abc123", "ms-windows-store://pdp/?productid=abc123"}}) {
    config->codexApp.storeProductId = id;
    auto built = system_uri(*config, SystemUriTarget::MsStoreCodexApp);
    ASSERT_TRUE(built.ok()) << id;
    EXPECT_EQ(*built, uri);
  }
  for (const std::string id : {"", "   ", "9P-LM", "9P LM", "9P&calc", "\xEF\xBC\xA1"}) {
    config->codexApp.storeProductId = id;
    auto built = system_uri(*config, SystemUriTarget::MsStoreCodexApp);
    ASSERT_FALSE(built.ok()) << id;
    EXPECT_EQ(built.error().message(),
              "configuration error: codexApp.storeProductId is not configured");
  }
  config->codexApp.storeProductId = "";
  EXPECT_EQ(*system_uri(*config, SystemUriTarget::WindowsRegionSettings),
            "ms-settings:regionformatting");
}

class SystemCommandsTest : public ::testing::Test {
 protected:
  TempApp app;
};

TEST_F(SystemCommandsTest, AppInfoNamesTheAppItsSettingsAndItsLogFolder) {
  app.env->set("LANG", "zh_CN.UTF-8");
  app.write_override({{"company", {{"name", "Override Corp"}, {"supportContact", ""}}}});
  app.start();
  const auto answer = app.call("get_app_info");
  ASSERT_TRUE(answer.reply.ok);
  EXPECT_EQ(json::dump(answer.reply.value),
            json::dump(json::Value{{"name", "Quorvalent Onboarding"},
                                   {"version", "0.1.0"},
                                   {"platform", "windows"},
                                   {"arch", "x86_64"},
                                   {"localeHint", "zh-CN"},
                                   {"configSource", "bundled_with_override"},
                                   {"logDir", app.folders->log_dir()->string()}}));
}

TEST_F(SystemCommandsTest, AppConfigIsTheLoadedCopyWhateverHappensOnDisk) {
  app.write_override(
      {{"telemetry", {{"enabled", false}, {"endpoint", ""}, {"flushIntervalSeconds", 9}}}});
  app.start();
  const auto first = app.call("get_app_config");
  ASSERT_TRUE(first.reply.ok);
  EXPECT_EQ(first.reply.value["telemetry"]["flushIntervalSeconds"], 9);
  EXPECT_EQ(json::dump(first.reply.value).find("$comment"), std::string::npos);

  app.write_override(
      {{"telemetry",
        {{"enabled", true}, {"endpoint", "https://x/"}, {"flushIntervalSeconds", 7}}}});
  EXPECT_EQ(app.call("get_app_config").reply.value, first.reply.value);
}

// The settings are answered whole, passwords and all: the page masks an address where it draws
// it. What the page sends to be opened is opened as sent; a mask never becomes a password.
TEST_F(SystemCommandsTest, AppConfigAnswersEveryAddressWholeAndOpensWhatItIsSent) {
  const std::string gateway = "https://team:it's-Pw9@gw.example/v1";
  const std::string registry = "https://ci:p@ss!w0rd@npm.example/";
  const std::string page = "https://dl:pagePass77@mirror.example/node/";
  app.write_override(
      {{"gateway",
        {{"baseUrl", gateway},
         {"protocol", "responses"},
         {"presetProviderName", "Q"},
         {"claudeCode", {{"baseUrl", "https://gw.example/anthropic"}, {"defaultModel", ""}}}}},
       {"mirrors",
        {{"npmRegistries", {{{"id", "corp"}, {"url", registry}}}},
         {"nodeDist", {{{"id", "corp"}, {"url", page}, {"downloadPage", page}}}},
         {"probeTimeoutMs", 0}}}});
  app.start();
  const json::Value config = app.call("get_app_config").reply.value;
  EXPECT_EQ(config["gateway"]["baseUrl"], gateway);
  EXPECT_EQ(config["gateway"]["claudeCode"]["baseUrl"], "https://gw.example/anthropic");
  EXPECT_EQ(config["mirrors"]["npmRegistries"][0]["url"], registry);
  EXPECT_EQ(config["mirrors"]["nodeDist"][0]["downloadPage"], page);

  const std::string masked = "https://[REDACTED]@mirror.example/node/";
  for (const std::string& url : {page, masked}) {
    EXPECT_TRUE(app.call("open_external", {{"url", url}}).reply.ok) << url;
  }
  EXPECT_EQ(app.opener->opened(), (std::vector<std::string>{page, masked}));
}

TEST_F(SystemCommandsTest, OpenExternalHandsOnlyHttpAddressesToTheOpener) {
  app.start();
  const std::vector<std::string> accepted{"https://example.com/a?b=1", "http://",
                                          "http://x/$(id);`id`"};
  for (const std::string& url : accepted) {
    const auto answer = app.call("open_external", {{"url", url}});
    EXPECT_TRUE(answer.reply.ok) << url;
    EXPECT_EQ(answer.reply.value, json::Value(nullptr));
  }
  for (const std::string url : {"HTTPS://example.com", "mailto:a@b.c", "ftp://example.com",
                                " https://example.com", "file:///etc/passwd", "https:/x"}) {
    const auto answer = app.call("open_external", {{"url", url}});
    EXPECT_FALSE(answer.reply.ok) << url;
    EXPECT_EQ(
        json::dump(answer.reply.value),
        R"({"code":"invalid_input","message":"invalid input: only http(s) URLs may be opened","params":{}})");
  }
  EXPECT_EQ(app.opener->opened(), accepted);
}

TEST_F(SystemCommandsTest, OpenSystemUriOpensTheConfiguredPages) {
  app.write_override({{"codexApp", {{"storeProductId", "  9PLM9XGG6VKS "}}}});
  app.start();
  EXPECT_TRUE(app.call("open_system_uri", {{"uri", "ms_store_codex_app"}}).reply.ok);
  EXPECT_TRUE(
      app.call("open_system_uri", {{"uri", {{"windows_region_settings", nullptr}}}}).reply.ok);
  EXPECT_EQ(app.opener->opened(),
            (std::vector<std::string>{"ms-windows-store://pdp/?productid=9PLM9XGG6VKS",
                                      "ms-settings:regionformatting"}));
}

TEST_F(SystemCommandsTest, AStoreIdThatIsNotPlainIsAConfigurationError) {
  app.write_override({{"codexApp", {{"storeProductId", "9P-LM"}}}});
  app.start();
  const auto answer = app.call("open_system_uri", {{"uri", "ms_store_codex_app"}});
  EXPECT_EQ(
      json::dump(answer.reply.value),
      R"({"code":"config","message":"configuration error: codexApp.storeProductId is not configured","params":{}})");
  EXPECT_TRUE(app.opener->opened().empty());
}

TEST_F(SystemCommandsTest, AnOpenerFailureIsAnsweredWithItsText) {
  HostFacilities host = app.facilities();
  host.opener = std::make_shared<platform::DesktopOpener>(app.env, "qo-no-such-opener-program");
  auto state = setup_app(std::move(host));
  ASSERT_TRUE(state.ok());
  Dispatcher dispatcher(*state, command_table());
  const auto answer =
      TempApp::call_on(dispatcher, "open_external", {{"url", "https://example.com"}});
  EXPECT_EQ(
      json::dump(answer.reply.value),
      R"({"code":"other","message":"command `qo-no-such-opener-program` not found","params":{}})");
}

}  // namespace
}  // namespace qo::app
