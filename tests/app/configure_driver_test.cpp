// The configure screen's commands through the headless driver, against a temporary home and an
// override of the company gateway.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/driver_home.h"
#include "core/json_record.h"
#include "support/scratch_folder.h"

namespace qo::app {
namespace {

using qo::testing::read_file;
using testing::DriverHome;
using testing::DriverRun;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::string_view kGatewayOverride = R"({"gateway": {
  "baseUrl": "https://gw.example.com/v1", "protocol": "responses",
  "presetProviderName": " ", "claudeCode": {"baseUrl": "https://gw.example.com"}}})";

class ConfigureDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    home.root.write(".config/com.quorvalent.onboarding/app-config.json",
                    std::string(kGatewayOverride));
  }

  std::string request(int id, std::string_view cmd, const json::Value& args) const {
    return json::dump({{"id", id}, {"cmd", cmd}, {"args", args}});
  }

  DriverHome home;
};

TEST_F(ConfigureDriver, GuideListsEachToolsStepsAndRefusesAnUnknownTool) {
  const DriverRun run = home.run({request(1, "get_config_guide", {{"tool", "codex"}}),
                                  request(2, "get_config_guide", {{"tool", "claude-code"}}),
                                  request(3, "get_config_guide", {{"tool", "claude"}})});
  const auto ids = [&](int id) {
    std::vector<std::string> out;
    const json::Value answer = run.answer(id);
    for (const auto& step : answer["value"]["steps"]) out.push_back(step["id"]);
    return out;
  };
  EXPECT_EQ(ids(1),
            (std::vector<std::string>{
                "open_cc_switch", "select_tool_tab", "add_official_provider", "login_chatgpt",
                "add_provider", "paste_base_url", "choose_protocol", "paste_api_key", "set_model",
                "save_and_activate", "apply_codex_config", "close_terminals", "verify"}));
  EXPECT_EQ(ids(2), (std::vector<std::string>{"open_cc_switch", "select_tool_tab", "add_provider",
                                              "paste_base_url", "paste_api_key", "set_model",
                                              "save_and_activate", "close_terminals", "verify"}));
  // The blank company provider name: nothing to copy, the raw value as parameter.
  const json::Value add_provider = run.answer(1)["value"]["steps"][4];
  EXPECT_EQ(json::dump(add_provider["params"]), R"({"provider_name":" "})");
  EXPECT_TRUE(add_provider["copyValue"].is_null());
  // The argument error is the shell's text.
  EXPECT_EQ(json::dump(run.answer(3)),
            R"({"id":3,"ok":false,"error":"invalid args `tool` for command `get_config_guide`: )"
            R"(unknown variant `claude`, expected `codex` or `claude-code`"})");
}

TEST_F(ConfigureDriver, TemplateNeedsItsScope) {
  const json::Value values = {{"providerName", "GW"},
                              {"baseUrl", "https://gw.example.com"},
                              {"model", ""},
                              {"reasoningEffort", ""}};
  json::Value full = values;
  full["autoCompactScope"] = {{"total", nullptr}};
  const DriverRun run = home.run({request(1, "get_codex_config_template", {{"request", full}}),
                                  request(2, "get_codex_config_template", {{"request", values}})});
  const std::string text = run.answer(1)["value"];
  EXPECT_THAT(text, HasSubstr("base_url = \"https://gw.example.com/v1\"\n"));
  EXPECT_THAT(text, HasSubstr("model_auto_compact_token_limit_scope = \"total\"\n"));
  EXPECT_EQ(run.answer(2)["error"],
            "invalid args `request` for command `get_codex_config_template`: missing field "
            "`autoCompactScope`");
}

TEST_F(ConfigureDriver, ApplyStatusAndRestoreWorkOnTheHomesCodexFolder) {
  const std::string file = home.path(".codex/config.toml").string();
  const DriverRun run = home.run({
      request(1, "apply_codex_config", {{"request", json::Value::array({"a = 1"})}}),
      // A repeated member is refused: nothing is written, no backup made.
      R"({"id":2,"cmd":"apply_codex_config","args":{"request":{"content":"x","content":"b = 2"}}})",
      request(3, "apply_codex_config", {{"request", {{"content", "b = 2"}}}}),
      request(4, "codex_config_status", {{"template", "b = 2\r\n\r\n"}}),
      request(5, "restore_codex_config", json::Value::object()),
      request(6, "restore_codex_config", json::Value::object()),
  });
  EXPECT_EQ(json::dump(run.answer(1)["value"]),
            json::dump(json::Value{{"path", file}, {"backupPath", nullptr}, {"bytes", 6}}));
  EXPECT_EQ(run.answer(2)["error"],
            "invalid args `request` for command `apply_codex_config`: duplicate field `content`");
  EXPECT_EQ(run.answer(3)["ok"], true);
  const json::Value status = run.answer(4)["value"];
  EXPECT_EQ(status["exists"], true);
  EXPECT_EQ(status["currentRedacted"], "b = 2\n");
  EXPECT_EQ(status["matchesTemplate"], true);
  EXPECT_EQ(status["backups"].size(), 1u);
  EXPECT_EQ(run.answer(5)["ok"], true);
  EXPECT_EQ(run.answer(6)["ok"], true);
  EXPECT_EQ(read_file(file), "b = 2\n");
  struct stat st {};
  ::stat(file.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string log = read_file(home.log_file());
  EXPECT_THAT(log, HasSubstr("quorvalent_onboarding_lib::remediate"));
  EXPECT_THAT(log, HasSubstr("codex config.toml written to " + file + " (6 bytes, backup: none)"));
  EXPECT_THAT(log, HasSubstr("codex config.toml restored from "));
}

// What apply writes, status reads, the next apply backs up and restore brings back: the bound is
// on the text written, after its line ends are made "\n" and a final one added. Past it the
// content is refused before anything is written.
TEST_F(ConfigureDriver, ApplyWritesNoConfigTheOtherCommandsCannotRead) {
  constexpr std::size_t kBound = 4 * 1024 * 1024;
  // A TOML document of exactly `size` bytes, ending in `end`.
  const auto document = [](std::size_t size, std::string_view end) {
    const std::string head = "a = \"", tail = "\"" + std::string(end);
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
  };
  struct Case {
    const char* name;
    std::string content;
    std::string written;  // empty when refused
  };
  const std::string at_bound = document(kBound, "\n");
  const std::string crlf = document(kBound + 1, "\r\n");
  const Case cases[] = {
      {"at the bound", at_bound, at_bound},
      {"past it only by its line end", crlf, crlf.substr(0, kBound - 1) + "\n"},
      {"one byte past", document(kBound + 1, "\n"), ""},
      {"at the bound without its final line end", document(kBound, ""), ""},
  };
  const std::string file = home.path(".codex/config.toml").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(home.path(".codex"));
    const DriverRun run = home.run({
        request(1, "apply_codex_config", {{"request", {{"content", "old = 1"}}}}),
        request(2, "apply_codex_config", {{"request", {{"content", c.content}}}}),
        request(3, "codex_config_status", json::Value::object()),
        request(4, "apply_codex_config", {{"request", {{"content", "new = 2"}}}}),
        request(5, "restore_codex_config", json::Value::object()),
    });
    ASSERT_EQ(run.answer(1)["ok"], true);
    const json::Value status = run.answer(3)["value"];
    EXPECT_EQ(status["exists"], true);
    EXPECT_EQ(run.answer(4)["ok"], true);
    EXPECT_EQ(run.answer(5)["ok"], true) << json::dump(run.answer(5));
    if (c.written.empty()) {
      EXPECT_EQ(json::dump(run.answer(2)["error"]["code"]), R"("invalid_input")");
      EXPECT_THAT(run.answer(2)["error"]["message"].get<std::string>(),
                  HasSubstr("config.toml would be larger than 4 MiB"));
      EXPECT_EQ(status["currentRedacted"], "old = 1\n");
      EXPECT_EQ(status["backups"].size(), 0u);
      EXPECT_EQ(read_file(file), "old = 1\n");
    } else {
      EXPECT_EQ(run.answer(2)["value"]["bytes"], c.written.size());
      EXPECT_TRUE(status["currentRedacted"].is_string());
      EXPECT_EQ(status["backups"].size(), 1u);
      // Backed up by the next apply, brought back by the restore.
      EXPECT_FALSE(run.answer(4)["value"]["backupPath"].is_null());
      EXPECT_EQ(run.answer(5)["value"]["bytes"], c.written.size());
      EXPECT_TRUE(read_file(file) == c.written);
    }
  }
}

// A HOME whose name is no UTF-8 text names a folder no path of the program can hold: the home is
// unavailable, as a missing one is, and never another folder (the account's home in the user
// list) in its place; the log, whose folder derives from the home, likewise.
TEST_F(ConfigureDriver, AHomeThatIsNoTextIsUnavailableNotReplaced) {
  const std::filesystem::path odd = home.path("home\xff");
  std::filesystem::create_directories(odd);
  home.extra_env = {"HOME=" + odd.string()};
  home.unset_env = {"XDG_CONFIG_HOME", "XDG_CACHE_HOME"};
  const std::string unavailable =
      R"({"code":"other","message":"codex config dir unavailable","params":{}})";
  // Only reads first: had the program taken another home, the writes below would land there.
  const DriverRun looked = home.run({request(1, "codex_config_status", json::Value::object()),
                                     request(2, "get_app_info", json::Value::object())});
  ASSERT_EQ(json::dump(looked.answer(1)["error"]), unavailable);
  ASSERT_EQ(looked.answer(2)["value"]["logDir"], "");

  const DriverRun wrote =
      home.run({request(1, "apply_codex_config", {{"request", {{"content", "a = 1"}}}}),
                request(2, "restore_codex_config", json::Value::object())});
  EXPECT_EQ(json::dump(wrote.answer(1)["error"]), unavailable);
  EXPECT_EQ(json::dump(wrote.answer(2)["error"]), unavailable);
  EXPECT_TRUE(std::filesystem::is_empty(odd));
  EXPECT_FALSE(std::filesystem::exists(home.path(".codex")));
}

TEST_F(ConfigureDriver, ImportLinkGoesToTheOpenerWithTheKeyAndNowhereElse) {
  const std::string record = home.path("opened").string();
  home.root.script("bin/xdg-open", "printf '%s\\n' \"$#\" \"$@\" >> '" + record + "'");
  const std::string key = "sk-Secret0123456789abcdefghij";
  const json::Value values = {{"tool", "codex"},
                              {"providerName", " Team GW "},
                              {"baseUrl", "https://gw.example.com"},
                              {"apiKey", key},
                              {"model", "gpt-5"}};
  const DriverRun run = home.run(
      {request(1, "preview_cc_switch_import", {{"request", values}}),
       request(2, "open_cc_switch_import", {{"request", values}}),
       request(3, "open_cc_switch_import", {{"request", {{"tool", 7}, {"apiKey", key}}}})});
  const std::string link =
      "ccswitch://v1/import?resource=provider&app=codex&name=Team+GW"
      "&endpoint=https%3A%2F%2Fgw.example.com%2Fv1&apiKey=";
  EXPECT_EQ(
      json::dump(run.answer(1)["value"]),
      json::dump(json::Value{{"displayUrl", link + "sk-****ghij&model=gpt-5"}, {"app", "codex"}}));
  EXPECT_EQ(json::dump(run.answer(2)), R"({"id":2,"ok":true,"value":null})");
  EXPECT_EQ(run.answer(3)["ok"], false);
  EXPECT_EQ(read_file(record), "1\n" + link + key + "&model=gpt-5\n");
  for (const auto& line : run.lines) EXPECT_THAT(json::dump(line), Not(HasSubstr(key)));
  EXPECT_THAT(run.stderr_text, Not(HasSubstr(key)));
  EXPECT_THAT(read_file(home.log_file()), Not(HasSubstr(key)));
}

TEST_F(ConfigureDriver, TheGuideGivesAGatewayLoginWholeAndTheTemplateAndLinkLeaveItOut) {
  const std::string address = "https://alice:s3cr%40tPW@gw.example.test/v1";
  home.root.write(
      ".config/com.quorvalent.onboarding/app-config.json",
      json::dump(
          {{"gateway",
            {{"baseUrl", address}, {"protocol", "responses"}, {"presetProviderName", "GW"}}}}));
  const DriverRun run = home.run({request(1, "get_config_guide", {{"tool", "codex"}}),
                                  request(2, "get_codex_config_template",
                                          {{"request",
                                            {{"providerName", "GW"},
                                             {"baseUrl", address},
                                             {"model", "m"},
                                             {"reasoningEffort", ""},
                                             {"autoCompactScope", "body_after_prefix"}}}}),
                                  request(3, "preview_cc_switch_import",
                                          {{"request",
                                            {{"tool", "codex"},
                                             {"providerName", "GW"},
                                             {"baseUrl", address},
                                             {"apiKey", "sk-Secret0123456789abcdefghij"}}}})});
  const json::Value guide = run.answer(1)["value"];
  EXPECT_EQ(guide["preset"]["baseUrl"], address);
  const json::Value paste = guide["steps"][5];
  ASSERT_EQ(paste["code"], "paste_base_url");
  EXPECT_EQ(paste["params"]["base_url"], address);
  EXPECT_EQ(paste["copyValue"], address);
  // Built from the whole address, the template and the link hold the address the tools use, which
  // carries no login.
  EXPECT_THAT(run.answer(2)["value"].get<std::string>(),
              HasSubstr("base_url = \"https://gw.example.test/v1\"\n"));
  EXPECT_THAT(run.answer(3)["value"]["displayUrl"].get<std::string>(),
              HasSubstr("&endpoint=https%3A%2F%2Fgw.example.test%2Fv1&"));
  EXPECT_THAT(read_file(home.log_file()), Not(HasSubstr("s3cr")));
}

}  // namespace
}  // namespace qo::app
