// The two help commands in-process through the real set-up and dispatcher: offline starts with and
// without a cache or a deploy-time folder, argument errors and hostile indexes.
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "support/https_server.h"

namespace qo::app {
namespace {

using ::testing::HasSubstr;
using testing::TempApp;

const std::vector<std::string> kBuiltinIds = {
    "overview",          "env-check",           "one-click", "install-node",    "install-cli",
    "install-cc-switch", "configure-cc-switch", "verify",    "troubleshooting", "faq"};

class DocsCommands : public ::testing::Test {
 protected:
  void start_with_site(const std::string& base, uint64_t ttl = 3600) {
    app.write_override(
        {{"docs", {{"baseUrl", base}, {"indexPath", "index.json"}, {"cacheTtlSeconds", ttl}}}});
    app.start();
  }
  static std::string closed_site() {
    return "https://127.0.0.1:" + std::to_string(qo::test::closed_port()) + "/docs";
  }
  std::filesystem::path cache_dir() const {
    return app.root.path() / ".cache/com.quorvalent.onboarding/docs";
  }
  json::Value ok(const std::string& name, const json::Value& args) {
    const auto answer = app.call(name, args);
    EXPECT_TRUE(answer.reply.ok) << name << " " << json::dump(args) << ": "
                                 << json::dump(answer.reply.value);
    return answer.reply.value;
  }
  std::string error(const std::string& name, const json::Value& args) {
    const auto answer = app.call(name, args);
    EXPECT_FALSE(answer.reply.ok) << name << " " << json::dump(args);
    const json::Value& value = answer.reply.value;
    return value.is_object() ? value.value("message", "") : value.get<std::string>();
  }

  TempApp app;
};

TEST_F(DocsCommands, OfflineWithNothingOnDiskEveryBuiltInSectionOpensInBothLanguages) {
  start_with_site(closed_site());
  for (const auto& [lang, normalized, first_title] :
       std::vector<std::tuple<std::string, std::string, std::string>>{
           {"zh", "zh-CN", "欢迎与总览"},
           {"ZH_tw", "zh-CN", "欢迎与总览"},
           {"fr", "en", "Welcome & overview"},
           {"en", "en", "Welcome & overview"}}) {
    const json::Value index = ok("fetch_docs_index", {{"lang", lang}});
    EXPECT_EQ(index["source"], "bundled");
    EXPECT_EQ(index["sections"][0]["title"], first_title) << lang;
    EXPECT_EQ(index["sections"][0]["wizardStep"], "welcome");
    EXPECT_EQ(index["sections"][0]["children"], json::Value::array());
    EXPECT_FALSE(index.contains("lang"));
    EXPECT_THAT(index["fetchedAt"].get<std::string>(),
                ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z"));
    for (const auto& id : kBuiltinIds) {
      const json::Value page = ok("fetch_doc_page", {{"id", id}, {"lang", lang}});
      EXPECT_EQ(page["id"], id);
      EXPECT_EQ(page["lang"], normalized);
      EXPECT_EQ(page["source"], "bundled") << id;
      EXPECT_THAT(page["markdown"].get<std::string>(), ::testing::StartsWith("# ")) << id;
    }
  }
  const json::Value faq = ok("fetch_doc_page", {{"id", "faq"}, {"lang", "en"}});
  EXPECT_EQ(faq["title"], "FAQ");
  std::vector<std::string> keys;
  for (auto it = faq.begin(); it != faq.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"id", "title", "lang", "markdown", "source", "fetchedAt"}));
}

TEST_F(DocsCommands, OfflineUsesTheCacheOfAnEarlierRunThenTheDeployedFolder) {
  app.root.write(".cache/com.quorvalent.onboarding/docs/en/faq.md", "# Cached FAQ\n");
  app.root.write(".cache/com.quorvalent.onboarding/docs/en/faq.md.stamp", "1700000000");
  app.root.write("app/resources/docs/en/verify.md", "# Deployed verify\n");
  app.resource_dir = app.root.path() / "app";
  start_with_site(closed_site());

  const json::Value cached = ok("fetch_doc_page", {{"id", "faq"}, {"lang", "en"}});
  EXPECT_EQ(cached["source"], "cache");
  EXPECT_EQ(cached["markdown"], "# Cached FAQ\n");
  EXPECT_EQ(cached["fetchedAt"], "2023-11-14T22:13:20Z");
  const json::Value deployed = ok("fetch_doc_page", {{"id", "verify"}, {"lang", "en"}});
  EXPECT_EQ(deployed["source"], "bundled");
  EXPECT_EQ(deployed["markdown"], "# Deployed verify\n");
}

TEST_F(DocsCommands, RefusesBadIdsBeforeAndUnknownIdsAfterLoadingTheIndex) {
  qo::test::TestServer site;
  start_with_site(site.url("/docs"));
  EXPECT_EQ(error("fetch_doc_page", {{"id", std::string(65, 'a')}, {"lang", "en"}}),
            "invalid input: invalid doc id");
  EXPECT_EQ(error("fetch_doc_page", {{"id", "../x"}, {"lang", "en"}}),
            "invalid input: invalid doc id");
  EXPECT_TRUE(site.requests().empty());
  EXPECT_EQ(error("fetch_doc_page", {{"id", "nope"}, {"lang", "en"}}),
            "invalid input: unknown doc id `nope`");
  ASSERT_EQ(site.requests().size(), 1u);
  EXPECT_EQ(site.requests()[0].target, "/docs/en/index.json");
  EXPECT_THAT(error("fetch_doc_page", {{"lang", "en"}}), HasSubstr("missing required key id"));
}

TEST_F(DocsCommands, ASiteOnlySectionFailsWithTheSiteErrorWhileTheIndexAnswers) {
  // A stale index of an earlier run lists a section the program has no copy of.
  const std::string index =
      R"({"sections":[{"id":"extra","title":"Extra","path":"extra/page.md","lang":"en"}]})";
  for (const auto& [base, message] : std::vector<std::pair<std::string, std::string>>{
           {"ftp://docs.example.com", "configuration error: docs.baseUrl is not an http(s) URL"},
           // The index's attempt already met the refusal, so the document is held back.
           {closed_site(), "network error: docs_remote_backoff"}}) {
    TempApp run;
    run.root.write(".cache/com.quorvalent.onboarding/docs/en/index.json", index);
    run.write_override(
        {{"docs", {{"baseUrl", base}, {"indexPath", "index.json"}, {"cacheTtlSeconds", 3600}}}});
    run.start();
    const auto listed = TempApp::call_on(*run.dispatcher, "fetch_docs_index", {{"lang", "en"}});
    ASSERT_TRUE(listed.reply.ok);
    EXPECT_EQ(listed.reply.value["source"], "cache");
    EXPECT_EQ(listed.reply.value["sections"][0]["id"], "extra");
    const auto page =
        TempApp::call_on(*run.dispatcher, "fetch_doc_page", {{"id", "extra"}, {"lang", "en"}});
    ASSERT_FALSE(page.reply.ok);
    EXPECT_EQ(page.reply.value["message"], message);
  }
}

TEST_F(DocsCommands, HostileIndexesLeaveFilesOnlyInTheLanguageFolders) {
  qo::test::TestServer site;
  const std::string hostile = R"({"sections":[)"
                              R"({"id":"ok","title":"OK","path":"sub/ok.md","lang":"en"},)"
                              R"({"id":"up","title":"Up","path":"../../escape.md","lang":"en"},)"
                              R"({"id":"abs","title":"Abs","path":"/tmp/escape.md","lang":"en"},)"
                              R"({"id":"../x","title":"Id","path":"x.md","lang":"en"},)"
                              R"({"id":"win","title":"Win","path":"c:\\escape.md","lang":"en"}]})";
  for (const std::string lang : {"en", "zh-CN"}) {
    site.on("/docs/" + lang + "/index.json", {.body = hostile});
    site.on("/docs/" + lang + "/sub/ok.md", {.body = "# ok\n"});
  }
  site.on("/docs/escape.md", {.body = "escaped"});
  start_with_site(site.url("/docs"));
  for (const std::string lang : {"en", "zh"}) {
    const json::Value index = ok("fetch_docs_index", {{"lang", lang}});
    ASSERT_EQ(index["sections"].size(), 1u);
    EXPECT_EQ(ok("fetch_doc_page", {{"id", "ok"}, {"lang", lang}})["source"], "remote");
    EXPECT_EQ(error("fetch_doc_page", {{"id", "up"}, {"lang", lang}}),
              "invalid input: unknown doc id `up`");
  }
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(app.root.path())) {
    if (entry.is_regular_file()) {
      const std::string relative = entry.path().lexically_relative(cache_dir()).generic_string();
      if (entry.path().filename().string().find("escape") != std::string::npos)
        files.push_back(relative);
      if (relative.starts_with("..")) continue;
      files.push_back(relative);
    }
  }
  EXPECT_THAT(files, ::testing::UnorderedElementsAre("en/index.json", "en/index.json.stamp",
                                                     "en/sub/ok.md", "en/sub/ok.md.stamp",
                                                     "zh-CN/index.json", "zh-CN/index.json.stamp",
                                                     "zh-CN/sub/ok.md", "zh-CN/sub/ok.md.stamp"));
}

}  // namespace
}  // namespace qo::app
