// The CC Switch import link: preview, refusals and the hand-over to the opener.
#include "guide/cc_switch_import.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/app_error.h"

namespace qo::guide {
namespace {

using config::ToolKind;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::string_view kKey = "sk-live0123456789abcdefXYZ";

// The previews open nothing.
platform::RecordingOpener nothing_opened;

config::AppConfig settings() {
  config::AppConfig config;
  config.gateway.baseUrl = "https://gw.example.com/v1";
  config.gateway.protocol = config::GatewayProtocol::Responses;
  return config;
}

CcSwitchImportRequest request(ToolKind tool, std::string name, std::string base, std::string key,
                              std::string model = "") {
  return {.tool = tool,
          .providerName = std::move(name),
          .baseUrl = std::move(base),
          .apiKey = std::move(key),
          .model = std::move(model)};
}

TEST(CcSwitchImport, PreviewShowsTheLinkWithTheKeyMasked) {
  struct Case {
    CcSwitchImportRequest request;
    std::string link, app;
  };
  const std::vector<Case> cases{
      {request(ToolKind::Codex, "  My GW+1 ", "https://gw.example.com", "abcd1234", " gpt-5 "),
       "ccswitch://v1/import?resource=provider&app=codex&name=My+GW%2B1"
       "&endpoint=https%3A%2F%2Fgw.example.com%2Fv1&apiKey=********&model=gpt-5",
       "codex"},
      {request(ToolKind::ClaudeCode, "GW", "https://gw.example.com", "abcde1234", "  "),
       "ccswitch://v1/import?resource=provider&app=claude&name=GW"
       "&endpoint=https%3A%2F%2Fgw.example.com&apiKey=abc****1234",
       "claude"},
      // Plain HTTP is only warned about by the URL rules; CC Switch sends the key, not we.
      {request(ToolKind::Codex, "模型", "http://10.0.0.5:8080/v1/", std::string(kKey)),
       "ccswitch://v1/import?resource=provider&app=codex&name=%E6%A8%A1%E5%9E%8B"
       "&endpoint=http%3A%2F%2F10.0.0.5%3A8080%2Fv1&apiKey=sk-****fXYZ",
       "codex"},
  };
  for (const auto& c : cases) {
    const auto preview = preview_cc_switch_import({settings(), nothing_opened}, c.request);
    ASSERT_TRUE(preview.ok()) << preview.error().message();
    EXPECT_EQ(preview->displayUrl, c.link);
    EXPECT_EQ(preview->app, c.app);
  }
}

// The preview never holds the key unmasked, wherever the user typed it: in the provider name, the
// base URL's query or the model too; the link opened holds it where it was typed.
TEST(CcSwitchImport, ThePreviewMasksTheKeyWhereverItStands) {
  const std::string key = "sk-Zr7tWq4,vL8pQ2x9mK";
  const std::vector<CcSwitchImportRequest> requests{
      request(ToolKind::Codex, "GW " + key, "https://gw.example.com/v1", key),
      request(ToolKind::Codex, "GW", "https://gw.example.com/v1?key=" + key, key),
      request(ToolKind::ClaudeCode, "GW", "https://gw.example.com", key, key),
      request(ToolKind::Codex, "GW", "https://u:" + key + "@gw.example.com/v1", key),
  };
  for (const auto& r : requests) {
    SCOPED_TRACE(r.providerName + " " + r.baseUrl + " " + r.model);
    const auto preview = preview_cc_switch_import({settings(), nothing_opened}, r);
    ASSERT_TRUE(preview.ok()) << preview.error().message();
    EXPECT_THAT(preview->displayUrl, HasSubstr("&apiKey=sk-****x9mK"));
    for (const std::string& form : {key, form_encode(key), std::string("Zr7tWq4")}) {
      EXPECT_THAT(preview->displayUrl, Not(HasSubstr(form)));
    }
  }
}

// A credential the typed address carries in its query is the request's own, as the key is: the
// preview never shows it, as written or decoded, and shows what is no credential.
TEST(CcSwitchImport, ThePreviewMasksTheTypedAddressesQueryCredentials) {
  for (const std::string base : {"https://gw.example.com/v1?api-key=Qz7Rt4Wp9x&max_tokens=4096",
                                 "https://gw.example.com/v1?max_tokens=4096&sig=Qz7Rt4%2BWp9x"}) {
    SCOPED_TRACE(base);
    const auto preview = preview_cc_switch_import(
        {settings(), nothing_opened}, request(ToolKind::Codex, "GW", base, std::string(kKey)));
    ASSERT_TRUE(preview.ok()) << preview.error().message();
    EXPECT_THAT(preview->displayUrl, Not(HasSubstr("Qz7Rt4")));
    EXPECT_THAT(preview->displayUrl, HasSubstr("max_tokens%3D4096"));
  }
}

TEST(CcSwitchImport, RefusesTheFirstFaultInOrder) {
  struct Case {
    CcSwitchImportRequest request;
    std::string message;
  };
  const std::vector<Case> cases{
      {request(ToolKind::Codex, " \u3000", "not a url", "bad key"),
       "the provider name must not be empty"},
      {request(ToolKind::Codex, "GW", "not a url", "bad key"),
       "the API key has blocking format issues"},
      {request(ToolKind::Codex, "GW", "https://gw.example.com", "<YOUR-API-KEY>"),
       "the API key has blocking format issues"},
      {request(ToolKind::Codex, "GW", "not a url", std::string(kKey)), "the base URL is not valid"},
      {request(ToolKind::ClaudeCode, "GW", "", std::string(kKey)), "the base URL is not valid"},
  };
  for (const auto& c : cases) {
    const auto preview = preview_cc_switch_import({settings(), nothing_opened}, c.request);
    ASSERT_FALSE(preview.ok());
    EXPECT_EQ(preview.error().to_json()["message"], "invalid input: " + c.message);
  }
}

// Answers with a text that quotes what it was given, as a handler may.
class QuotingOpener final : public platform::Opener {
 public:
  explicit QuotingOpener(bool fail) : fail_(fail) {}
  Status open(std::string_view target) override {
    opened.emplace_back(target);
    if (fail_) return AppError::other("no handler for " + std::string(target));
    return {};
  }
  std::vector<std::string> opened;

 private:
  bool fail_;
};

TEST(CcSwitchImport, OpenHandsTheRealKeyOnlyToTheOpener) {
  const std::string key = "sk-a+b/c=0123456789abcdef";
  QuotingOpener ok(false);
  const auto opened = open_cc_switch_import(
      {settings(), ok}, request(ToolKind::Codex, "GW", "https://gw.example.com", " " + key));
  // A key with blanks around it is blocked before anything opens.
  EXPECT_FALSE(opened.ok());
  EXPECT_TRUE(ok.opened.empty());

  ASSERT_TRUE(open_cc_switch_import({settings(), ok},
                                    request(ToolKind::Codex, "GW", "https://gw.example.com", key))
                  .ok());
  ASSERT_EQ(ok.opened.size(), 1u);
  EXPECT_THAT(ok.opened[0], HasSubstr("&apiKey=" + form_encode(key)));

  QuotingOpener refusing(true);
  const auto refused = open_cc_switch_import(
      {settings(), refusing}, request(ToolKind::Codex, "GW", "https://gw.example.com", key));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind(), AppError::Kind::Other);
  EXPECT_THAT(refused.error().message(), HasSubstr("no handler for ccswitch://v1/import?"));
  EXPECT_THAT(refused.error().message(), Not(HasSubstr(form_encode(key))));
  EXPECT_THAT(refused.error().message(), Not(HasSubstr("0123456789abcdef")));
}

}  // namespace
}  // namespace qo::guide
