// A password in an address's user information may hold "@", ":" or quotes; an address is read up
// to the last "@" before its host, so the whole password is a secret of every command given or
// configured with the address. Each case runs through the commands' own texts: the gateway's
// messages and the typed address shown back, a verification's diagnosis, and the network check's
// text, its progress event and the diagnostic report.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "app/driver_home.h"
#include "checks/runner.h"
#include "support/basic_login.h"
#include "support/https_server.h"

namespace qo::app {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The key typed next to the address in the gateway requests; it shares no text with the passwords,
// so finding a tail in an answer can only mean that the address leaked.
constexpr std::string_view kKey = "sk-address0123456789abcdefghij";

// One case: `what` labels the pass in a failure's trace, `password` goes into the address as it
// stands, and `tail` is searched for in the answers.
struct Password {
  std::string what;
  std::string password;
  // The part after its first "@": what a mask that stopped there would leave in the text.
  std::string tail;
};

// Each password holds one "@", so its address has two and a reader must choose the later one. The
// tails hold no double quote or backslash: JSON would escape these, and a search of dumped text
// for the tail would then miss a leak and pass.
const std::vector<Password>& passwords() {
  static const std::vector<Password> cases{
      {"an at sign", "p@ss!w0rd", "ss!w0rd"},
      {"a colon and an at sign", "Np:ss@S3cr3tQ", "S3cr3tQ"},
      {"quotes and an at sign", R"(q"uo@te'dPw)", "te'dPw"},
  };
  return cases;
}

// The address of `host_and_port` with a user and the password, `path` after it.
std::string address(const std::string& scheme, const Password& p, const std::string& host_and_port,
                    const std::string& path) {
  return scheme + "://bob:" + p.password + "@" + host_and_port + path;
}

class AddressPassword : public ::testing::Test {
 protected:
  // A failed assertion in `start` is fatal, so the test body does not run with a null dispatcher.
  void SetUp() override { app.start(); }

  // A gateway that fails every request and quotes the address it was called at.
  void echo_the_address(const std::string& base) {
    // `base` already ends in "/v1", so the first three characters of the endpoint are cut:
    // "/v1/models" adds "/models". Uncut, the quoted address would hold "/v1/v1/models" and the
    // expected texts would not match.
    for (const std::string endpoint : {"/v1/models", "/v1/chat/completions"}) {
      gateway.on(
          endpoint,
          test::Reply{
              .status = 502,
              .body = json::dump(
                  {{"error", {{"message", "upstream failed for " + base + endpoint.substr(3)}}}})});
    }
  }

  // Declared before `app` and so destroyed after it: the application's state and runtime are gone
  // before the server they call.
  test::TestServer gateway{test::TestServer::Mode::Http};
  testing::TempApp app;
};

TEST_F(AddressPassword, IsMaskedWholeInTheGatewayCommandsTexts) {
  const std::string host = "127.0.0.1:" + std::to_string(gateway.port());
  for (const Password& p : passwords()) {
    SCOPED_TRACE(p.what);
    const std::string base = address("http", p, host, "/v1");
    echo_the_address(base);
    const json::Value request = {{"request",
                                  {{"baseUrl", base},
                                   {"apiKey", std::string(kKey)},
                                   {"model", "m"},
                                   {"protocol", "chat_completions"}}}};
    const std::string masked = "upstream failed for http://[REDACTED]@" + host;

    // The command succeeds although the gateway answers 502: the failure is data in the reply,
    // with the chat call's message under "gateway" and the model list's under "models".
    const auto tested = app.call("test_connectivity", request);
    ASSERT_TRUE(tested.reply.ok) << json::dump(tested.reply.value);
    EXPECT_THAT(tested.reply.value["gateway"]["message"].get<std::string>(),
                HasSubstr(masked + "/v1/chat/completions"));
    EXPECT_THAT(tested.reply.value["models"]["gateway"]["message"].get<std::string>(),
                HasSubstr(masked + "/v1/models"));
    EXPECT_EQ(tested.reply.value["url"]["input"], "http://[REDACTED]@" + host + "/v1");

    const auto listed = app.call("list_gateway_models", request);
    ASSERT_TRUE(listed.reply.ok) << json::dump(listed.reply.value);
    EXPECT_THAT(listed.reply.value["gateway"]["message"].get<std::string>(),
                HasSubstr(masked + "/v1/models"));

    // The two leading spaces check that masking copes with an untrimmed address: "input" keeps
    // them, while the effective URL drops both the spaces and the whole login.
    const auto previewed =
        app.call("preview_effective_url", {{"url", "  " + base}, {"tool", "codex"}});
    ASSERT_TRUE(previewed.reply.ok) << json::dump(previewed.reply.value);
    EXPECT_EQ(previewed.reply.value["input"], "  http://[REDACTED]@" + host + "/v1");
    EXPECT_EQ(previewed.reply.value["effectiveUrl"], "http://" + host + "/v1");

    // Searches the whole replies, so a leak in a field not compared above fails too.
    for (const auto* answer : {&tested, &listed, &previewed}) {
      EXPECT_THAT(json::dump(answer->reply.value), Not(HasSubstr(p.tail)));
    }
  }
}

TEST_F(AddressPassword, IsMaskedWholeInTheDiagnosisOfARefusedGateway) {
  // Nothing listens on this port, so the probe fails while connecting and the address reaches the
  // diagnosis from the request, not from a gateway's message.
  const std::string host = "127.0.0.1:" + std::to_string(test::closed_port());
  for (const Password& p : passwords()) {
    SCOPED_TRACE(p.what);
    const std::string base = address("https", p, host, "/v1");
    const auto verified = app.call("verify_setup", {{"request",
                                                     {{"tool", "codex"},
                                                      {"gateway",
                                                       {{"baseUrl", base},
                                                        {"apiKey", std::string(kKey)},
                                                        {"model", "m"},
                                                        {"protocol", "responses"}}}}}});
    ASSERT_TRUE(verified.reply.ok) << json::dump(verified.reply.value);
    const json::Value& result = verified.reply.value;
    EXPECT_EQ(result["gateway"]["errorClass"], "network");
    // Found by its code and not by position, since a failure of the tool's own check may be listed
    // before the gateway's. With no such diagnosis the value stays null and the comparison below
    // fails.
    json::Value target;
    for (const auto& diagnosis : result["diagnoses"]) {
      if (diagnosis["code"] == "network.unreachable") target = diagnosis["params"]["target"];
    }
    EXPECT_EQ(target, "https://[REDACTED]@" + host + "/v1");
    EXPECT_THAT(json::dump(result), Not(HasSubstr(p.tail)));
  }
}

// A help site behind a login, from the settings through the help commands: every request reaches
// the site with the whole password.
TEST(AddressPasswordOfTheHelpSite, ReachesTheSiteWhole) {
  test::TestServer site;
  // The index is requested at base address, language and index path: "/docs", "en" and
  // "index.json". The page path in its entry is resolved beside it, giving
  // "/docs/en/extra/page.md".
  site.on("/docs/en/index.json",
          test::Reply{.body = R"({"sections":[["extra","Extra","extra/page.md","en",null]]})"});
  site.on("/docs/en/extra/page.md", test::Reply{.body = "# Extra\n"});
  const std::string host = "127.0.0.1:" + std::to_string(site.port());
  for (const Password& p : passwords()) {
    SCOPED_TRACE(p.what);
    // A new application for each password, with the override written before `start` so that the
    // state is built from it.
    testing::TempApp run;
    run.write_override({{"docs",
                         {{"baseUrl", address("https", p, host, "/docs")},
                          {"indexPath", "index.json"},
                          {"cacheTtlSeconds", 0}}}});
    run.start();
    // The site serves all passes, so requests below this count carry earlier passwords and are
    // left out of the comparison.
    const std::size_t before = site.requests().size();
    const auto listed =
        testing::TempApp::call_on(*run.dispatcher, "fetch_docs_index", {{"lang", "en"}});
    ASSERT_TRUE(listed.reply.ok) << json::dump(listed.reply.value);
    // Shows that the index came from the site; an answer from elsewhere would prove nothing about
    // the login sent.
    EXPECT_EQ(listed.reply.value["source"], "remote");
    const auto page = testing::TempApp::call_on(*run.dispatcher, "fetch_doc_page",
                                                {{"id", "extra"}, {"lang", "en"}});
    ASSERT_TRUE(page.reply.ok) << json::dump(page.reply.value);
    EXPECT_EQ(page.reply.value["markdown"], "# Extra\n");

    const auto requests = site.requests();
    // At least two new requests, the index and the page: with 2 before, 4 or more now. Without
    // this the loop could pass having compared nothing.
    ASSERT_GT(requests.size(), before + 1);
    for (std::size_t i = before; i < requests.size(); ++i) {
      EXPECT_EQ(test::basic_login(requests[i]), "bob:" + p.password) << requests[i].target;
    }
  }
}

// A registry and the gateway in the settings, through the checks' run, its progress events and
// the report of its snapshot.
TEST(AddressPasswordInSettings, IsMaskedWholeInTheNetworkCheckItsEventAndTheReport) {
  for (const Password& p : passwords()) {
    SCOPED_TRACE(p.what);
    testing::DriverHome home;
    // The path "/npm2/" differs from the gateway's "/v1", so the masked text found in the check
    // can only be the registry's address.
    const std::string registry = address("https", p, "127.0.0.1:1", "/npm2/");
    home.write_loopback_settings({{"gateway",
                                   {{"baseUrl", address("https", p, "127.0.0.1:1", "/v1")},
                                    {"protocol", "responses"},
                                    {"presetProviderName", "Q"}}},
                                  {"mirrors",
                                   {{"npmRegistries", {{{"id", "official"}, {"url", registry}}}},
                                    {"nodeDist", json::Value::array()},
                                    {"probeTimeoutMs", 500}}}});

    const testing::DriverRun checked = home.run({R"({"id":1,"cmd":"run_env_checks"})"});
    const json::Value snapshot = checked.answer(1)["value"];
    ASSERT_TRUE(snapshot.is_object()) << json::dump(checked.answer(1));
    json::Value npm;
    for (const auto& check : snapshot["checks"]) {
      if (check["id"] == "network_npm") npm = check;
    }
    ASSERT_TRUE(npm.is_object()) << json::dump(snapshot);
    EXPECT_THAT(json::dump(npm["details"]), HasSubstr("https://[REDACTED]@127.0.0.1:1/npm2/"));
    // The last event for this check wins, and it must equal the snapshot's entry, so the text sent
    // while running is masked like the final one.
    json::Value progress;
    for (const auto& event : checked.events(checks::kCheckProgressEvent)) {
      if (event["id"] == "network_npm") progress = event;
    }
    EXPECT_EQ(progress, npm);

    // A second run on the same home: the first run's snapshot is handed back as an argument, and
    // the report adds the gateway address from the settings.
    const testing::DriverRun built = home.run(
        {json::dump({{"id", 1},
                     {"cmd", "build_diagnostic_report"},
                     {"args", {{"snapshot", snapshot}, {"diagnoses", json::Value::array()}}}})});
    const json::Value report = built.answer(1)["value"];
    ASSERT_TRUE(report.is_object()) << json::dump(built.answer(1));
    const std::string markdown = report["markdown"];
    EXPECT_THAT(markdown, HasSubstr("- gateway preset: https://[REDACTED]@127.0.0.1:1/v1\n"));
    // Covers every line the first run wrote, events included, and the whole report.
    for (const std::string& text : {json::dump(checked.lines), markdown}) {
      EXPECT_THAT(text, Not(HasSubstr(p.tail)));
    }
  }
}

}  // namespace
}  // namespace qo::app
