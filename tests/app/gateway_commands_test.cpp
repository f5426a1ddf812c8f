// The gateway commands of the configure screen through the dispatcher, against a loopback gateway.
#include <atomic>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "support/https_server.h"

namespace qo::app {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::TempApp;

// Drives the connectivity test and the model list commands through the app's dispatcher while a
// loopback server plays the gateway. A test builds its arguments, usually with request(),
// registers replies for the paths it expects to be asked for, and then reads the answer's JSON.
// Where nothing may be sent, the proof is the server's own record of requests or an answer that
// holds no status and no latency. The fixture starts the app before the test body runs, so replies
// have to be registered before the call that needs them, not before the start.
constexpr std::string_view kKey = "sk-connect0123456789abcdefghij";

// Wraps the four gateway fields under "request", the argument name both commands read. The
// defaults make a usable chat completions request, so a test overrides just the field it is about.
json::Value request(const std::string& base, std::string_view key = kKey,
                    std::string protocol = "chat_completions") {
  return {
      {"request",
       {{"baseUrl", base}, {"apiKey", std::string(key)}, {"model", "m"}, {"protocol", protocol}}}};
}

class GatewayCommands : public ::testing::Test {
 protected:
  void SetUp() override { app.start(); }
  test::TestServer server;  // before the app: its client trusts the test CA
  TempApp app;
};

TEST_F(GatewayCommands, TestConnectivitySendsNothingForAnUnusableUrlOrKey) {
  const std::vector<json::Value> unusable{
      request(""),
      request("ftp://" + server.url("/v1").substr(8)),
      request(server.url("/v1"), ""),
      request(server.url("/v1"), " sk-with-blank-0123456789"),
  };
  for (const auto& args : unusable) {
    const auto answer = app.call("test_connectivity", args);
    // Unusable input is still an ok answer: the two halves that need the network are null instead
    // of failed.
    ASSERT_TRUE(answer.reply.ok) << json::dump(answer.reply.value);
    EXPECT_TRUE(answer.reply.value["models"].is_null()) << json::dump(args);
    EXPECT_TRUE(answer.reply.value["gateway"].is_null()) << json::dump(args);
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(GatewayCommands, TestConnectivityRunsListAndProbeTogether) {
  std::atomic<bool> probe_seen_first{false};
  server.on("/v1/chat/completions", test::Reply{.status = 200});
  test::Reply held{.status = 200, .body = R"({"data":[{"id":"m"}]})"};
  // Holds the model list back until the probe is in the server's record. A command that waited for
  // the list before it sent the probe would leave this callback with nothing to find.
  held.release = [&] {
    for (const auto& r : server.requests()) {
      if (r.target == "/v1/chat/completions") return probe_seen_first = true;
    }
    return false;
  };
  server.on("/v1/models", held);
  // A key that only lacks the vendor prefix still lets both requests go.
  const auto answer =
      app.call("test_connectivity", request(server.url("/v1/"), "abcdefghij0123456789xyz"));
  ASSERT_TRUE(answer.reply.ok) << json::dump(answer.reply.value);
  const json::Value& report = answer.reply.value;
  EXPECT_TRUE(probe_seen_first) << "the model list was answered before the probe arrived";
  EXPECT_EQ(report["key"]["valid"], true);
  // The base address ends in "/v1/", so no second version is added and the requests reach
  // /v1/models and /v1/chat/completions.
  EXPECT_EQ(report["url"]["rule"], "already_versioned");
  EXPECT_EQ(report["models"]["models"], json::Value::array({"m"}));
  EXPECT_EQ(report["models"]["gateway"]["ok"], true);
  EXPECT_EQ(report["gateway"]["ok"], true);
  EXPECT_EQ(report["gateway"]["httpStatus"], 200);
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(GatewayCommands, PlainHttpElsewhereIsRefusedWithoutSending) {
  const auto answer = app.call("test_connectivity", request("http://gw.example/v1"));
  ASSERT_TRUE(answer.reply.ok);
  // Both halves carry the same object, with null for the status and latency that no exchange
  // produced.
  const json::Value refused =
      json::parse(
          R"({"ok":false,"httpStatus":null,"latencyMs":null,"errorClass":"not_https","message":null})")
          .value();
  EXPECT_EQ(answer.reply.value["gateway"], refused);
  EXPECT_EQ(answer.reply.value["models"]["gateway"], refused);
  EXPECT_EQ(answer.reply.value["url"]["warnings"][0], "not_https");
}

TEST_F(GatewayCommands, ListGatewayModelsReadsItsRequestInEitherForm) {
  server.on("/v1/models", test::Reply{.status = 200, .body = R"({"models":["a","b"]})"});
  const std::string url = server.url("/v1");
  // The array form gives the fields by position: address, key, model, protocol. An empty model
  // does not stop the list.
  const auto as_array =
      app.call("list_gateway_models",
               {{"request", json::Value::array({url, std::string(kKey), "", "responses"})}});
  ASSERT_TRUE(as_array.reply.ok) << json::dump(as_array.reply.value);
  EXPECT_EQ(as_array.reply.value["models"], json::Value::array({"a", "b"}));

  const std::vector<std::pair<json::Value, std::string>> refused{
      {json::Value::object(),
       "invalid args `request` for command `list_gateway_models`: command list_gateway_models "
       "missing required key request"},
      {{{"request", json::Value::array({url, "k", "m"})}},
       "invalid args `request` for command `list_gateway_models`: invalid length 3, expected "
       "struct GatewayProbeRequest with 4 elements"},
      {{{"request", 5}},
       "invalid args `request` for command `list_gateway_models`: invalid type: integer `5`, "
       "expected struct GatewayProbeRequest"},
      // Keys are read in byte order: "apiKey" before "protocol".
      {{{"request", {{"protocol", "x"}, {"apiKey", 1}, {"baseUrl", url}, {"model", ""}}}},
       "invalid args `request` for command `list_gateway_models`: invalid type: integer `1`, "
       "expected a string"},
      {{{"request", {{"baseUrl", url}, {"apiKey", "k"}, {"protocol", "responses"}}}},
       "invalid args `request` for command `list_gateway_models`: missing field `model`"},
  };
  for (const auto& [args, text] : refused) {
    const auto answer = app.call("list_gateway_models", args);
    EXPECT_FALSE(answer.reply.ok);
    EXPECT_EQ(answer.reply.value, text);
  }
}

TEST_F(GatewayCommands, ARejectedRequestNeverQuotesItsKey) {
  // The key pasted into the protocol field too: the reader quotes it, the answer must not.
  const std::string key = "corp-0123456789abcdef";
  const auto answer = app.call("test_connectivity", request(server.url("/v1"), key, key));
  EXPECT_FALSE(answer.reply.ok);
  // Looks for the digits alone, so a key that was only partly masked fails as well.
  EXPECT_THAT(json::dump(answer.reply.value), Not(HasSubstr("0123456789")));
  // Shows that the refusal was about the protocol; without this an unrelated error that quotes
  // nothing would pass.
  EXPECT_THAT(json::dump(answer.reply.value), HasSubstr("unknown variant `[REDACTED]`"));
}

}  // namespace
}  // namespace qo::app
