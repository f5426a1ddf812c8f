// The gateway probe and the model list against a scriptable loopback gateway.
#include "gateway/gateway_probe.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/logging.h"
#include "gateway/model_list.h"
#include "secrets/secret_mask.h"
#include "support/https_server.h"

namespace qo::gateway {
namespace {

using config::GatewayProtocol;
using test::Reply;
using test::TestServer;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The masking tests below spell out pieces of this key, such as the head "sk-pro" and the tail
// "XYZ", so changing it means changing their texts as well.
constexpr std::string_view kKey = "sk-probe0123456789abcdefXYZ";

// The default environment names the test CA file, which lets the client accept the certificate of
// TestServer. A test that needs other settings, such as proxies, passes its own environment.
std::shared_ptr<net::HttpClient> gateway_client(
    const net::HttpClientBuilder& builder,
    net::HttpEnvironment env = net::HttpEnvironment({{"QO_EXTRA_CA_FILE", test::test_ca_file()}})) {
  auto client = builder.build(std::move(env), *platform::host_files());
  EXPECT_TRUE(client.ok());
  return *client;
}

// Gives each test its own loopback server, clock, runtime and client. A test scripts the server's
// answers with server.on, sends a request through probe() or models(), which block until the
// result is there, and may then read server.requests() to see what really went out.
class GatewayTest : public ::testing::Test {
 protected:
  GatewayProbeRequest request(std::string base,
                              GatewayProtocol protocol = GatewayProtocol::Responses,
                              std::string key = std::string(kKey)) {
    return {
        .baseUrl = std::move(base), .apiKey = std::move(key), .model = "m-1", .protocol = protocol};
  }
  GatewayCheck probe(GatewayProbeRequest r) {
    // The secrets are taken from the request before it is moved into the call. Written as an
    // argument beside std::move(r), this could read a request that has already been emptied,
    // because the order in which arguments are evaluated is not fixed.
    SecretMask secrets = request_secrets(r, {});
    return rt.block_on(probe_gateway(rt, *client, clock, std::move(r), std::move(secrets)));
  }
  // No secrets are handed over here, so the key that the tests below expect to be masked is found
  // by list_gateway_models in the request itself.
  ModelList models(GatewayProbeRequest r) {
    return rt.block_on(
        list_gateway_models({.runtime = rt, .client = *client, .clock = clock}, std::move(r)));
  }

  // Stands still unless a test moves it.
  platform::ManualClock clock;
  Runtime rt{2, 8};
  TestServer server;
  std::shared_ptr<net::HttpClient> client = gateway_client(net::gateway_client_builder());
};

// The latency is what the exchange took on the clock the commands are given, here moved by the
// server while it answers.
TEST_F(GatewayTest, LatencyIsTimedOnTheGivenClock) {
  using std::chrono::milliseconds;
  server.on("/v1/responses", [this](const test::RecordedRequest&) {
    clock.advance(milliseconds(1234));
    return Reply{.status = 200};
  });
  server.on("/v1/models", [this](const test::RecordedRequest&) {
    clock.advance(milliseconds(250));
    return Reply{.status = 200, .body = R"({"data":[]})"};
  });
  // Nothing else moves the clock, so the figures can be compared exactly. The second exchange runs
  // from 1234 to 1484 ms and has to report the difference of 250, not the reading of the clock.
  EXPECT_EQ(probe(request(server.url("/v1"))).latencyMs, 1234u);
  EXPECT_EQ(models(request(server.url("/v1"))).gateway.latencyMs, 250u);
}

TEST_F(GatewayTest, ClassifiesEachStatusForProbeAndModelList) {
  struct Case {
    int status;
    std::string body;
    bool probe_ok;
    std::optional<ErrorClass> probe_class;  // the model list fails every non-2xx answer
    std::optional<std::string> message;
  };
  const std::string model_error = R"({"error":{"message":"The model `m-1` does not exist"}})";
  // A complaint about the model proves that the gateway understood the request, so the probe
  // passes on 400, 404 and 422 when the error says so, in either case of letters ("Unknown
  // MODEL"). The word alone does not do for a 404: "no such model here" stays NotFound. The
  // message comes from error.message, error, detail or message in the JSON, or else from the body
  // with its runs of blanks collapsed. In the 503 row error.message is blank, so the raw body is
  // shown and "later" is not picked.
  const std::vector<Case> cases{
      {200, "pong", true, std::nullopt, std::nullopt},
      {400, "unsupported model m-1", true, std::nullopt, "unsupported model m-1"},
      {400, R"({"error":"bad request"})", false, ErrorClass::ProtocolMismatch, "bad request"},
      {422, R"({"detail":"Unknown MODEL"})", true, std::nullopt, "Unknown MODEL"},
      {422, "  unprocessable \n entity ", false, ErrorClass::ProtocolMismatch,
       "unprocessable entity"},
      {401, R"({"message":"bad key"})", false, ErrorClass::Auth, "bad key"},
      {403, "", false, ErrorClass::Auth, std::nullopt},
      {404, model_error, true, std::nullopt, "The model `m-1` does not exist"},
      {404, "no such model here", false, ErrorClass::NotFound, "no such model here"},
      {405, "", false, ErrorClass::NotFound, std::nullopt},
      {407, "", false, ErrorClass::Network, std::nullopt},
      {408, "", false, ErrorClass::Timeout, std::nullopt},
      {410, "", false, ErrorClass::NotFound, std::nullopt},
      {429, "slow down", false, ErrorClass::RateLimited, "slow down"},
      {503, R"({"error":{"message":"  "},"message":"later"})", false, ErrorClass::ServerError,
       R"({"error":{"message":" "},"message":"later"})"},
      {402, "pay", false, ErrorClass::Unknown, "pay"},
      {302, "moved", false, ErrorClass::Unknown, "moved"},
  };
  for (const auto& c : cases) {
    // Each reply carries a Location, so a client that followed the 302 would turn up at
    // /elsewhere, which the check after the loop rules out.
    const Reply reply{
        .status = c.status, .headers = {{"Location", server.url("/elsewhere")}}, .body = c.body};
    server.on("/v1/responses", reply);
    server.on("/v1/models", reply);
    const GatewayCheck check = probe(request(server.url("/v1")));
    EXPECT_EQ(check.ok, c.probe_ok) << c.status << " " << c.body;
    EXPECT_EQ(check.httpStatus, c.status);
    EXPECT_EQ(check.errorClass, c.probe_class) << c.status << " " << c.body;
    EXPECT_EQ(check.message, c.message) << c.status << " " << c.body;
    EXPECT_TRUE(check.latencyMs.has_value());

    const ModelList list = models(request(server.url("/v1")));
    // The 200 body is "pong", which is no JSON: the list still counts as ok and merely comes back
    // without models.
    const bool success = c.status == 200;
    EXPECT_EQ(list.gateway.ok, success) << c.status;
    EXPECT_EQ(list.gateway.httpStatus, c.status);
    // Where the probe passes despite an error status, it has no class to compare with. The list
    // fails there with Unknown, as for the 400 "unsupported model m-1".
    EXPECT_EQ(list.gateway.errorClass,
              success ? std::nullopt : std::optional(c.probe_class.value_or(ErrorClass::Unknown)))
        << c.status << " " << c.body;
    EXPECT_EQ(list.gateway.message, c.message);
    EXPECT_TRUE(list.models.empty());
  }
  for (const auto& r : server.requests()) EXPECT_NE(r.target, "/elsewhere");
}

TEST_F(GatewayTest, SendsTheExactRequestOfEachProtocol) {
  server.on("/v1/responses", Reply{.status = 200});
  server.on("/v1/chat/completions", Reply{.status = 200});
  // The Anthropic endpoints bring their own /v1, which is added to the /v1 of the base, hence the
  // doubled segment in both paths.
  server.on("/v1/v1/messages", Reply{.status = 200});
  server.on("/v1/v1/models", Reply{.status = 200});
  // This key has blanks before it and a newline after it. The header compared below holds the bare
  // key, so it is trimmed before it is sent.
  ASSERT_TRUE(
      probe(request(server.url("/v1"), GatewayProtocol::Responses, "  " + std::string(kKey) + "\n"))
          .ok);
  ASSERT_TRUE(probe(request(server.url("/v1"), GatewayProtocol::ChatCompletions)).ok);
  ASSERT_TRUE(probe(request(server.url("/v1"), GatewayProtocol::AnthropicMessages)).ok);
  ASSERT_TRUE(models(request(server.url("/v1"), GatewayProtocol::AnthropicMessages)).gateway.ok);
  const auto sent = server.requests();
  ASSERT_EQ(sent.size(), 4u);
  const std::string bearer = "Bearer " + std::string(kKey);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].target, "/v1/responses");
  // Bodies are compared as text, so the order of the members counts too: they are expected in
  // alphabetical order.
  EXPECT_EQ(sent[0].body, R"({"input":"ping","max_output_tokens":16,"model":"m-1"})");
  EXPECT_EQ(sent[0].header("authorization"), bearer);
  EXPECT_EQ(sent[0].header("content-type"), "application/json");
  EXPECT_EQ(sent[0].header("user-agent"), "quorvalent-onboarding/0.1.0");
  // Only the Anthropic protocol adds x-api-key, and it does so beside the bearer header, not in
  // its place.
  EXPECT_EQ(sent[0].header("x-api-key"), std::nullopt);
  const std::string chat =
      R"({"max_tokens":1,"messages":[{"content":"ping","role":"user"}],"model":"m-1"})";
  EXPECT_EQ(sent[1].target, "/v1/chat/completions");
  EXPECT_EQ(sent[1].body, chat);
  EXPECT_EQ(sent[2].target, "/v1/v1/messages");
  // The Anthropic message body is the same text as the chat completions body; the two requests
  // differ in path and headers.
  EXPECT_EQ(sent[2].body, chat);
  EXPECT_EQ(sent[2].header("authorization"), bearer);
  EXPECT_EQ(sent[2].header("x-api-key"), kKey);
  EXPECT_EQ(sent[2].header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(sent[3].method, "GET");
  EXPECT_EQ(sent[3].target, "/v1/v1/models");
  EXPECT_EQ(sent[3].body, "");
  EXPECT_EQ(sent[3].header("x-api-key"), kKey);
}

TEST(GatewayEndpoint, JoinsTheEndpointOnceBelowTheBase) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases{
      {" https://h/v1/ ", "https://h/v1/responses"},
      {"https://h/v1#", "https://h/v1/responses"},
      {"https://h/v1/#", "https://h/v1/responses"},
      {"https://h/v1#/", "https://h/v1#/responses"},
      {"https://h/v1/responses", "https://h/v1/responses"},
      {"https://h/v1/responses/", "https://h/v1/responses"},
  };
  for (const auto& [base, url] : cases) EXPECT_EQ(gateway_endpoint_url(base, "/responses"), url);
  // Only a whole endpoint at the end of the base counts as already present. A shared /v1 is not
  // merged.
  EXPECT_EQ(gateway_endpoint_url("https://h/v1", "/v1/messages"), "https://h/v1/v1/messages");
}

TEST(GatewayUrls, SendsTheKeyOnlyOverHttpsOrToLoopback) {
  const std::vector<std::pair<std::string_view, bool>> cases{
      {"https://gw.example/v1", false},
      {"http://LOCALHOST:9/v1", false},
      {"http://127.0.0.2/", false},
      {"http://[::1]:8/", false},
      {"http://127.1/", false},
      {"http://gw.example/v1", true},
      {"http://127.0.0.1.example/", true},
      {"http://128.0.0.1/", true},
      {"ftp://gw.example/", true},
      {"http://127.0.0.1\\@other.example/", false},
  };
  for (const auto& [text, insecure] : cases) {
    const auto url = net::parse_web_url(text);
    ASSERT_TRUE(url.ok()) << text;
    EXPECT_EQ(is_insecure(*url), insecure) << text;
  }
}

TEST_F(GatewayTest, FollowsNoRedirect) {
  TestServer second;
  second.on("/v1/responses", Reply{.status = 200});
  second.on("/v1/models", Reply{.status = 200});
  // The target is a second live server that would answer 200, so a followed redirect would show
  // both in the status and in that server's requests. The key would have travelled along with it.
  server.on("/v1/responses",
            Reply{.status = 302, .headers = {{"Location", second.url("/v1/responses")}}});
  server.on("/v1/models",
            Reply{.status = 307, .headers = {{"Location", second.url("/v1/models")}}});
  const GatewayCheck check = probe(request(server.url("/v1")));
  EXPECT_EQ(check.httpStatus, 302);
  EXPECT_EQ(check.errorClass, ErrorClass::Unknown);
  EXPECT_EQ(models(request(server.url("/v1"))).gateway.httpStatus, 307);
  EXPECT_TRUE(second.requests().empty());
}

TEST_F(GatewayTest, ProbesPlainHttpOnlyOnLoopbackAndDirectly) {
  TestServer plain(TestServer::Mode::Http);
  plain.on("/v1/responses", Reply{.status = 200});
  test::TestProxy proxy;
  // Both proxy variables point to the recording proxy, so a loopback request that took the proxy
  // route would be seen there.
  auto proxied = gateway_client(
      net::gateway_client_builder(),
      net::HttpEnvironment({{"HTTP_PROXY", proxy.url()}, {"HTTPS_PROXY", proxy.url()}}));
  const std::string port = std::to_string(plain.port());
  for (const std::string host : {"LOCALHOST", "127.0.0.2", "[::1]", "localhost"}) {
    // The test server listens on 127.0.0.1 only; names that reach it are answered, the others
    // fail to connect, which still shows they were sent.
    const auto r = request("http://" + host + ":" + port + "/v1");
    const GatewayCheck check =
        rt.block_on(probe_gateway(rt, *proxied, clock, r, request_secrets(r, {})));
    // The test does not ask for success, as not every host here reaches the server. A latency
    // without NotHttps is enough to show that the request passed the address check.
    EXPECT_NE(check.errorClass, ErrorClass::NotHttps) << host;
    EXPECT_TRUE(check.latencyMs.has_value()) << host;
  }
  EXPECT_TRUE(proxy.requests().empty());

  // The refusal comes before anything is sent or timed: status, latency and message all stay
  // empty, which the comparison of the whole struct checks.
  const GatewayCheck refused = probe(request("http://gw.example:" + port + "/v1"));
  EXPECT_EQ(refused, (GatewayCheck{.ok = false, .errorClass = ErrorClass::NotHttps}));
  const ModelList list = models(request("http://gw.example/v1"));
  EXPECT_EQ(list.gateway, (GatewayCheck{.ok = false, .errorClass = ErrorClass::NotHttps}));
  // Empty fields are written as null and not left out, and the error class appears in its snake
  // case form.
  EXPECT_EQ(json::dump(json::write(refused)),
            R"({"ok":false,"httpStatus":null,"latencyMs":null,"errorClass":"not_https",)"
            R"("message":null})");
}

TEST_F(GatewayTest, TransportFailuresAreClassified) {
  // This server's certificate is not one the client trusts, so the handshake fails before any
  // status exists. The time spent is still reported.
  TestServer untrusted(TestServer::Mode::UntrustedHttps);
  const GatewayCheck tls = probe(request(untrusted.url("/v1")));
  EXPECT_EQ(tls.errorClass, ErrorClass::Tls) << tls.message.value_or("");
  EXPECT_EQ(tls.httpStatus, std::nullopt);
  EXPECT_TRUE(tls.latencyMs.has_value());

  const auto closed = request("https://127.0.0.1:" + std::to_string(test::closed_port()) + "/v1");
  const GatewayCheck network = probe(closed);
  EXPECT_EQ(network.errorClass, ErrorClass::Network);
  EXPECT_THAT(network.message.value_or(""), StartsWith("connect"));
  // The same request value serves both calls, so the probe and the model list are seen to classify
  // one failure alike.
  EXPECT_EQ(models(closed).gateway.errorClass, ErrorClass::Network);

  // A server that never answers, and a client with a short limit.
  test::SilentServer silent;
  net::HttpRequest http =
      net::HttpRequest::get("http://127.0.0.1:" + std::to_string(silent.port()) + "/");
  // The limit runs in real time, since the fixture's clock is not part of this call. It is short
  // to keep the test quick.
  http.timeout = std::chrono::milliseconds(300);
  const auto answer = rt.block_on(read_body_capped(rt, *client, http, 10));
  ASSERT_TRUE(answer.failure.has_value());
  EXPECT_EQ(classify_transport_error(*answer.failure, KnownSecrets()).errorClass,
            ErrorClass::Timeout);

  // A key that cannot stand in a header, and a base our parser refuses: nothing is sent.
  const std::vector<GatewayProbeRequest> unbuildable{
      request(server.url("/v1"), GatewayProtocol::Responses,
              "sk-abc\x01"
              "def"),
      request("https://gate\xef\xbf\xbdway.example/v1"),
      request("gw.example/v1"),
  };
  // The key with a control character is written as two literals, because the hex escape would
  // otherwise take in the "def" behind it. None of these requests leaves the program, yet they
  // report a latency, unlike the refusal of plain http. The error must not quote the key it could
  // not use either, hence the search for "abc".
  for (const auto& r : unbuildable) {
    const GatewayCheck check = probe(r);
    EXPECT_EQ(check.errorClass, ErrorClass::Unknown);
    EXPECT_THAT(check.message.value_or(""), StartsWith("unknown: "));
    EXPECT_THAT(check.message.value_or(""), Not(HasSubstr("abc")));
    EXPECT_TRUE(check.latencyMs.has_value());
  }
  EXPECT_TRUE(server.requests().empty());
}

constexpr char kNoHttp[] = "\x00\xff garbage not http\r\n\r\n";

// An answer that is no HTTP, or whose head is too large to take in, is a transport failure of the
// answer, said as such: neither a redirect nor a lack of memory.
TEST_F(GatewayTest, AnAnswerThatIsNoHttpIsANetworkFailure) {
  // The text begins with a zero byte, so its length is given outright; built from the pointer
  // alone, the string would be empty. The 1 taken off is the terminator that the compiler adds.
  server.on("/garbage/responses", Reply{.raw = std::string(kNoHttp, sizeof kNoHttp - 1)});
  // One header of 4 << 20, that is 4,194,304 bytes.
  server.on("/huge/responses", Reply{.headers = {{"X-Big", std::string(4 << 20, 'a')}}});
  const GatewayCheck garbage = probe(request(server.url("/garbage")));
  const GatewayCheck huge = probe(request(server.url("/huge")));
  for (const GatewayCheck& check : {garbage, huge}) {
    EXPECT_EQ(check.errorClass, ErrorClass::Network) << check.message.value_or("");
    EXPECT_EQ(check.httpStatus, std::nullopt);
  }
  EXPECT_THAT(garbage.message.value_or(""), StartsWith("request: "));
  EXPECT_THAT(garbage.message.value_or(""), HasSubstr("HTTP/0.9"));
  EXPECT_EQ(huge.message, "request: the answer's header is too large");
}

TEST_F(GatewayTest, CutsBodiesAtTheirLimits) {
  // An error body's message shows only what was read: 16,384 bytes for the probe.
  const std::string probe_body(16384, 'a');
  // With chunks of 1000 bytes the limit falls inside the seventeenth chunk (16 * 1000 + 384), so
  // the cut has to work within a chunk and not just between two.
  server.on("/v1/responses",
            Reply{.status = 500, .body = probe_body + "TAIL", .chunked = true, .chunk_size = 1000});
  const GatewayCheck check = probe(request(server.url("/v1")));
  // The message is cut once more, to 300 characters, and so cannot show where reading stopped. The
  // direct read_body_capped call below checks that.
  EXPECT_EQ(check.message, std::string(300, 'a') + "\u2026");

  net::HttpRequest http = net::HttpRequest::get(server.url("/v1/responses"));
  const auto answer = rt.block_on(read_body_capped(rt, *client, http, kProbeBodyLimit));
  EXPECT_EQ(answer.body, probe_body);

  // 524,288 bytes for the model list: a list cut there no longer parses.
  std::string list = R"({"data":[)";
  while (list.size() < kModelListBodyLimit) list += R"({"id":"model-0000000000"},)";
  // The loop above has already filled the limit, so this closing part lies beyond the cut and what
  // is read has no end to its array.
  list += R"({"id":"last"}]})";
  server.on("/v1/models", Reply{.status = 200, .body = list});
  const ModelList cut = models(request(server.url("/v1")));
  // A list that does not parse is no failure of the gateway: the status was 200, so ok stays true
  // and just the models are missing.
  EXPECT_TRUE(cut.gateway.ok);
  EXPECT_TRUE(cut.models.empty());

  // A character cut at the limit and invalid bytes become U+FFFD.
  server.on("/bytes", Reply{.status = 200, .body = "ab\xc3\xa9\xff"});
  net::HttpRequest bytes = net::HttpRequest::get(server.url("/bytes"));
  // Three bytes are "a", "b" and the first half of "é", and that half becomes one U+FFFD. With
  // room for the whole body the "é" survives and the stray last byte is replaced.
  EXPECT_EQ(rt.block_on(read_body_capped(rt, *client, bytes, 3)).body, "ab\uFFFD");
  EXPECT_EQ(rt.block_on(read_body_capped(rt, *client, bytes, 100)).body, "ab\u00e9\uFFFD");

  // A body that breaks off keeps what arrived.
  server.on("/broken", Reply{.status = 502, .body = "partial answer", .cut_body_after = 7});
  net::HttpRequest broken = net::HttpRequest::get(server.url("/broken"));
  const auto kept = rt.block_on(read_body_capped(rt, *client, broken, 100));
  // The status had arrived before the connection broke, so this counts as an answer with a short
  // body and not as a transport failure. Seven bytes are exactly "partial".
  EXPECT_FALSE(kept.failure.has_value());
  EXPECT_EQ(kept.status, 502);
  EXPECT_EQ(kept.body, "partial");
}

TEST(SecretMask, RemovesTheKeyAndItsMaskedForms) {
  const std::string key(kKey);
  // A masked form is a run of stars behind a long enough piece of the key's start, with or without
  // a piece of its end. "sk-probe0***" therefore goes, while "***XYZ" has no start, "sk*Z" has too
  // little of one, and "sk-x***XYZ" begins differently from the key. Punctuation around a match
  // stays.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"got " + key + " twice " + key, "got [REDACTED] twice [REDACTED]"},
      {"key sk-pro****XYZ rejected", "key [REDACTED] rejected"},
      {"key sk-p***Z and sk-probe0*** and ***XYZ", "key [REDACTED] and [REDACTED] and ***XYZ"},
      {"sk*Z too short, sk-x***XYZ not its start", "sk*Z too short, sk-x***XYZ not its start"},
      {"(sk-pr**efXYZ)", "([REDACTED])"},
  };
  for (const auto& [text, masked] : cases) EXPECT_EQ(mask_secret_in_text(text, key), masked);
  // The key is trimmed to "abc", and three characters are too few to mask without spoiling
  // ordinary text. Four are enough, as the next check shows.
  EXPECT_EQ(mask_secret_in_text("abc a*c abc", " abc "), "abc a*c abc");
  EXPECT_EQ(mask_secret_in_text("abcd", "abcd"), "[REDACTED]");
}

TEST_F(GatewayTest, GatewayTextsAreMaskedCutAndRedacted) {
  const std::string key(kKey);
  server.on("/v1/responses",
            Reply{.status = 401,
                  .body = R"({"error":{"message":"key )" + key + R"( (sk-pro***XYZ) refused"}})"});
  EXPECT_EQ(probe(request(server.url("/v1"))).message, "key [REDACTED] ([REDACTED]) refused");

  // This makes 400 characters in 500 bytes, so a cut by bytes and a cut by characters would give
  // different lengths. The 300th character is the blank after the 75th word, and it is kept before
  // the ellipsis.
  std::string long_text;
  for (int i = 0; i < 100; ++i) long_text += "\u00e9rr ";
  server.on("/v1/responses", Reply{.status = 500, .body = long_text});
  const auto message = probe(request(server.url("/v1"))).message.value_or("");
  EXPECT_EQ(message.substr(message.size() - 3), "\u2026");
  EXPECT_EQ(message.size(), 75 * 5 + 3);  // 300 characters, "é" two bytes each, then "…"

  // Since "data" is not a list, "models" is read. " a " is trimmed and the object with the id "a"
  // then repeats it; the number, the object without an id and the empty string are skipped. The
  // two long sk- strings are not the request's key but are redacted all the same, and as both then
  // read [REDACTED], one entry remains.
  std::string ids = R"({"models":[" a ","b",{"id":"a"},7,{"name":"x"},"",)";
  ids += R"("sk-aaaaaaaaaaaaaaaaaaaaaaaa","sk-bbbbbbbbbbbbbbbbbbbbbbbbb"],"data":"not a list"})";
  server.on("/v1/models", Reply{.status = 200, .body = ids});
  const ModelList list = models(request(server.url("/v1")));
  // The latency is copied from the result itself, so this compares the other fields only.
  EXPECT_EQ(list.gateway,
            (GatewayCheck{.ok = true, .httpStatus = 200, .latencyMs = list.gateway.latencyMs}));
  EXPECT_EQ(list.models, (std::vector<std::string>{"a", "b", "[REDACTED]"}));
}

// Gateways echo the key JSON-escaped ("\"", "\\", "\/", "\u0024"); the message and the model ids
// are read from the decoded JSON, where the key stands as it is.
TEST_F(GatewayTest, AnEchoedKeyIsMaskedInTheDecodedMessageAndIds) {
  // The first member is the key as typed, the second the same key as it stands inside a JSON
  // string. Raw literals keep the backslashes of the escapes as they are.
  struct Case {
    std::string key;
    std::string echoed;
  };
  const std::vector<Case> cases{
      {R"(sk-ab"cd\ef$&gh12345678)", R"(sk-ab\"cd\\ef$&gh12345678)"},
      {"sk-ab/cd/ef/gh12345678", R"(sk-ab\/cd\/ef\/gh12345678)"},
      {"sk-ab$cd&ef12345678", R"(sk-ab\u0024cd\u0026ef12345678)"},
  };
  for (const Case& c : cases) {
    const std::string body =
        R"({"error":{"message":"Incorrect API key provided: )" + c.echoed + R"("}})";
    server.on("/v1/responses", Reply{.status = 401, .body = body});
    server.on("/v1/models", Reply{.status = 401, .body = body});
    GatewayProbeRequest req = request(server.url("/v1"));
    req.apiKey = c.key;
    EXPECT_EQ(probe(req).message, "Incorrect API key provided: [REDACTED]") << c.key;
    EXPECT_EQ(models(req).gateway.message, "Incorrect API key provided: [REDACTED]") << c.key;

    // The same echo as a model id: the entry is masked in place and keeps its position before "m".
    server.on("/v1/models",
              Reply{.status = 200, .body = R"({"data":[{"id":")" + c.echoed + R"("},"m"]})"});
    EXPECT_EQ(models(req).models, (std::vector<std::string>{"[REDACTED]", "m"})) << c.key;
  }
}

// The credentials a typed address carries in its query are the request's own, as the typed key is:
// masked as written and decoded wherever a gateway echoes them; a count and a place are none.
TEST(GatewaySecrets, ATypedAddressesQueryCredentialsAreTheRequestsOwn) {
  // The signature is percent-encoded in the address: %2B stands for "+" and %2F for "/". The text
  // below holds both spellings, and both have to go, while 4096 and eu-west stay readable.
  const GatewayProbeRequest r{
      .baseUrl =
          "https://gw.example.test/v1?api-key=Qz7Rt4Wp9&sig=Ab3dEf%2BGh1%2FjK&max_tokens="
          "4096&region=eu-west",
      .apiKey = std::string(kKey)};
  const SecretMask mask = request_secrets(r, {});
  EXPECT_EQ(
      mask.mask("refused Qz7Rt4Wp9, signed Ab3dEf+Gh1/jK (Ab3dEf%2BGh1%2FjK), 4096 in eu-west"),
      "refused [REDACTED], signed [REDACTED] ([REDACTED]), 4096 in eu-west");
}

TEST_F(GatewayTest, LogsOneLinePerRequestWithoutTheKey) {
  std::vector<std::string> lines;
  // The listener appends from whichever thread logs, and block_on runs the requests on a runtime
  // with worker threads, so the vector is guarded here and again where it is read.
  std::mutex mutex;
  const auto id = log::add_log_listener([&](const log::LogRecord& record) {
    std::lock_guard lock(mutex);
    lines.push_back(record.message);
  });
  const auto logger = log::get(log::kVerify);
  // Debug lets lines below info reach the listener too. The level is set back to info afterwards,
  // because the logger outlives this test.
  logger->set_level(spdlog::level::debug);
  // The body is the bare key, so a log line that quoted the answer would be caught below.
  server.on("/v1/responses", Reply{.status = 404, .body = std::string(kKey)});
  server.on("/v1/models", Reply{.status = 200, .body = R"({"data":["a","b"]})"});
  probe(request("http://gw.example/v1"));
  models(request("http://gw.example/v1"));
  probe(request(server.url("/v1")));
  models(request(server.url("/v1")));
  probe(request("https://127.0.0.1:" + std::to_string(test::closed_port()) + "/v1"));
  logger->set_level(spdlog::level::info);
  // The listener refers to the local vector and mutex, so it has to be gone before they are.
  log::remove_log_listener(id);

  const std::vector<std::string> patterns{
      R"(gateway probe refused: base URL is not https)",
      R"(model list refused: base URL is not https)",
      R"(gateway probe: status=Some\(404\) class=Some\(NotFound\) latency=Some\(\d+\)ms)",
      R"(model list: status=Some\(200\) class=None models=2 latency=Some\(\d+\)ms)",
      R"(gateway probe: status=None class=Some\(Network\) latency=Some\(\d+\)ms)",
  };
  std::lock_guard lock(mutex);
  std::vector<std::string> ours;
  for (const auto& line : lines) {
    if (line.starts_with("gateway probe") || line.starts_with("model list")) ours.push_back(line);
    // The search leaves out the "sk-" prefix, so it also finds a key logged without it. It covers
    // the lines of other parts of the program too, before they are filtered out.
    EXPECT_THAT(line, Not(HasSubstr(std::string(kKey).substr(3))));
  }
  // The patterns stand in the order of the five calls above, one line for each. This stops the
  // test before the loop could index past the end of the patterns.
  ASSERT_EQ(ours.size(), patterns.size());
  for (std::size_t i = 0; i < ours.size(); ++i) {
    EXPECT_TRUE(std::regex_match(ours[i], std::regex(patterns[i]))) << ours[i];
  }
}

TEST(ModelIds, TakesDataBeforeModelsAndStopsAtTwoHundred) {
  KnownSecrets key_only;
  key_only.add_key(kKey);
  // When "data" is a list, "models" is not consulted, and plain strings and objects with an id may
  // be mixed. In the next check "data" is an object, so "models" is used after all.
  EXPECT_EQ(model_ids(R"({"data":["x",{"id":" y "}],"models":["z"]})", key_only),
            (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(model_ids(R"({"data":{"id":"x"},"models":["z"]})", key_only),
            std::vector<std::string>{"z"});
  // The list has to sit inside an object: a bare array gives no ids, and neither does text that is
  // no JSON.
  EXPECT_TRUE(model_ids(R"(["x","y"])", key_only).empty());
  EXPECT_TRUE(model_ids("not json", key_only).empty());
  std::string many = R"({"data":[)";
  for (int i = 0; i < 250; ++i)
    many += (i ? "," : "") + std::string("\"m") + std::to_string(i) + "\"";
  many += "]}";
  const auto ids = model_ids(many, key_only);
  // Of the 250 ids, m0 to m249, the first 200 are kept in their order, so the last one is m199.
  ASSERT_EQ(ids.size(), 200u);
  EXPECT_EQ(ids.back(), "m199");
}

}  // namespace
}  // namespace qo::gateway
