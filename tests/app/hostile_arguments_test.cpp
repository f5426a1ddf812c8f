// Arguments that name files, folders and addresses, and arguments far too large, through the real
// command table: a name with a NUL or another control character is refused before anything
// touches the disk, another program or the network, and no refusal repeats a large value whole.
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "install/download.h"
#include "support/https_server.h"

namespace qo::app {
namespace {

namespace fs = std::filesystem;
using qo::testing::read_file;
using testing::TempApp;

// The code of a rejection object; the whole answer when it is none.
std::string code_of(const json::Value& answer) {
  if (answer.is_object() && answer.contains("code")) return answer["code"].get<std::string>();
  return json::dump(answer);
}

class HostileArguments : public ::testing::Test {
 protected:
  void SetUp() override {
    app.root.write("victim.txt", "old\n");
    server.on("/v1/models", qo::test::Reply{.body = R"({"data":[]})"});
    app.start();
  }

  // What the loopback gateway is asked for at `path`, a NUL placed inside it.
  std::string gateway(const std::string& path = "/v1") const {
    return server.url(path) + std::string(1, '\0') + "x";
  }
  json::Value probe(const std::string& base_url) const {
    return {{"baseUrl", base_url},
            {"apiKey", "sk-abcdefghijklmnop"},
            {"model", "m"},
            {"protocol", "responses"}};
  }
  json::Value install_plan(const std::string& field, const json::Value& value) const {
    json::Value plan = {{"target", "codex"},       {"program", "npm"},
                        {"args", {"install"}},     {"env", json::Value::object()},
                        {"displayCommand", "npm"}, {"registry", nullptr},
                        {"requiresAdmin", false},  {"explanationCode", "npm_global"},
                        {"downloadUrl", nullptr},  {"installerPath", nullptr}};
    plan[field] = value;
    return plan;
  }

  qo::test::TestServer server;  // before the app: its client trusts the test CA
  TempApp app;
};

TEST_F(HostileArguments, NamesWithControlCharactersAreRefusedBeforeAnythingIsTouched) {
  const std::string nul(1, '\0');
  const fs::path downloads = *install::downloads_dir(*app.folders);
  fs::create_directories(downloads);
  app.root.write(downloads / "setup.msi", "MZ");
  const json::Value cc_switch = {{"tool", "codex"},
                                 {"providerName", "p"},
                                 {"baseUrl", gateway()},
                                 {"apiKey", "sk-abcdefghijklmnop"},
                                 {"model", "m"}};
  struct Case {
    std::string command;
    json::Value args;
  };
  const std::vector<Case> cases{
      {"save_diagnostic_report",
       {{"path", (app.root.path() / "victim.txt").string() + nul + ".md"}, {"markdown", "# x"}}},
      {"save_diagnostic_report",
       {{"path", (app.root.path() / "a\nb.md").string()}, {"markdown", "# x"}}},
      {"open_external", {{"url", "https://example.com/" + nul + " --x"}}},
      {"plan_path_repair", {{"dir", app.root.path().string() + nul + "/bin"}}},
      {"apply_path_repair",
       {{"plan",
         {{"dir", "/tmp" + nul},
          {"platform", "windows"},
          {"location", "HKCU\\Environment\\Path"},
          {"displayCommand", "x"},
          {"alreadyPresent", false},
          {"createsBackup", false}}}}},
      {"plan_install", {{"target", "codex"}, {"excludeRegistry", "https://r" + nul}}},
      {"start_install", {{"plan", install_plan("program", "npm" + nul + "x")}}},
      {"start_install", {{"plan", install_plan("args", {"install", "@x/y" + nul})}}},
      {"start_install",
       {{"plan", install_plan("installerPath", (downloads / "setup.msi").string() + nul)}}},
      {"start_install",
       {{"plan", install_plan("registry", {{"id", "official"},
                                           {"url", "https://mirror.test/" + nul},
                                           {"downloadPage", ""}})}}},
      {"download_file",
       {{"request",
         {{"jobId", "j"},
          {"url", gateway("/f")},
          {"fileName", "a.msi"},
          {"expectedSha256", nullptr}}}}},
      {"download_file",
       {{"request",
         {{"jobId", "j"},
          {"url", server.url("/f")},
          {"fileName", "victim.txt" + nul + ".msi"},
          {"expectedSha256", nullptr}}}}},
      {"plan_installer_run",
       {{"target", "node"}, {"path", (downloads / "setup.msi").string() + nul + ".txt"}}},
      {"open_downloaded_file", {{"path", (downloads / "setup.msi").string() + nul + ".txt"}}},
      {"fetch_doc_page", {{"id", "faq" + nul}, {"lang", "en"}}},
      {"preview_effective_url", {{"url", gateway()}, {"tool", "codex"}}},
      {"list_gateway_models", {{"request", probe(gateway())}}},
      {"test_connectivity", {{"request", probe(gateway())}}},
      {"verify_setup", {{"request", {{"tool", "codex"}, {"gateway", probe(gateway())}}}}},
      {"get_codex_config_template",
       {{"request",
         {{"providerName", "p"},
          {"baseUrl", gateway()},
          {"model", "m"},
          {"reasoningEffort", ""},
          {"autoCompactScope", "total"}}}}},
      {"preview_cc_switch_import", {{"request", cc_switch}}},
      {"open_cc_switch_import", {{"request", cc_switch}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + json::dump(c.args));
    const auto answer = app.call(c.command, c.args);
    EXPECT_FALSE(answer.reply.ok);
    EXPECT_EQ(code_of(answer.reply.value), "invalid_input");
  }
  EXPECT_EQ(read_file(app.root.path() / "victim.txt"), "old\n");
  EXPECT_FALSE(fs::exists(app.root.path() / "a\nb.md"));
  EXPECT_EQ(read_file(downloads / "setup.msi"), "MZ");
  EXPECT_THAT(app.opener->opened(), ::testing::IsEmpty());
  EXPECT_THAT(server.requests(), ::testing::IsEmpty());
}

TEST_F(HostileArguments, TheRefusalNamesTheArgumentAndWhatIsAllowedStillPasses) {
  const std::string nul(1, '\0');
  const auto message = [&](const std::string& command, const json::Value& args) {
    return json::dump(app.call(command, args).reply.value["message"]);
  };
  EXPECT_EQ(message("save_diagnostic_report",
                    {{"path", (app.root.path() / "victim.txt").string() + nul + ".md"},
                     {"markdown", "# x"}}),
            R"("invalid input: path must not contain control characters")");
  EXPECT_EQ(
      message("verify_setup", {{"request", {{"tool", "codex"}, {"gateway", probe(gateway())}}}}),
      R"("invalid input: request.gateway.baseUrl must not contain control characters")");

  // White space the command trims, and the tab and line breaks that reading an address drops.
  const auto preview = app.call("preview_effective_url",
                                {{"url", "https://gw.example.com/\tv1\n"}, {"tool", "codex"}});
  ASSERT_TRUE(preview.reply.ok) << json::dump(preview.reply.value);
  EXPECT_EQ(preview.reply.value["effectiveUrl"], "https://gw.example.com/v1");
  const auto plan = app.call("plan_path_repair", {{"dir", app.root.path().string() + "\n"}});
  ASSERT_TRUE(plan.reply.ok) << json::dump(plan.reply.value);
  EXPECT_EQ(plan.reply.value["dir"], app.root.path().string());
}

// Wrong values of ten million bytes, each where a reader, a lookup or a check quotes what it
// was given: the refusal shows a short head of the value.
TEST_F(HostileArguments, RefusalsShowOnlyAHeadOfALargeValue) {
  const std::string big(10'000'000, 'A');
  struct Case {
    std::string command;
    json::Value args;
  };
  const std::vector<Case> cases{
      {"set_telemetry_enabled", {{"enabled", big}}},
      {"run_env_check", {{"id", big}}},
      {"get_config_guide", {{"tool", big}}},
      {"plan_install", {{"target", big}}},
      {"cancel_install", {{"jobId", big}}},
      {"cancel_download", {{"jobId", big}}},
      {"plan_path_repair", {{"dir", "/" + big}}},
      {"diagnose", {{"request", {{"symptoms", {{{"kind", big}}}}, {"snapshot", nullptr}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto answer = app.call(c.command, c.args);
    EXPECT_FALSE(answer.reply.ok);
    const std::string text = json::dump(answer.reply.value);
    EXPECT_LT(text.size(), 1000u);
    EXPECT_THAT(text, ::testing::AllOf(::testing::HasSubstr(std::string(100, 'A')),
                                       ::testing::HasSubstr("\u2026")));
  }
}

}  // namespace
}  // namespace qo::app
