// A gateway that echoes a part of the key: the head of the header that carried it, a key longer
// than the body's read limit, a model id made of its first characters. Every text shown from the
// answer has each run of 12 or more of the key's characters masked.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gateway/gateway_probe.h"
#include "gateway/model_list.h"
#include "secrets/known_secrets.h"
#include "secrets/learned_secrets.h"
#include "support/https_server.h"

namespace qo::gateway {
namespace {

using test::RecordedRequest;
using test::Reply;
using test::TestServer;

// No vendor prefix and a "+" inside, so the generic redaction stops short of its end.
const std::string kKey = "gw-A1b2C3d4E5f/Qk+Zr8TailPartialAbCdEfGhIjKlMnOpQrStUvWx";

// A key of `size` characters of the same kind.
std::string long_key(std::size_t size) {
  std::string key = "gw-";
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  uint32_t state = 99;
  while (key.size() < size) {
    state = state * 1103515245u + 12345u;
    key += kAlphabet[(state >> 16) % kAlphabet.size()];
  }
  return key;
}

class PartialKeyEcho : public ::testing::Test {
 protected:
  GatewayProbeRequest request(std::string key = kKey) {
    return {.baseUrl = server.url("/v1"),
            .apiKey = std::move(key),
            .model = "m-1",
            .protocol = config::GatewayProtocol::ChatCompletions};
  }
  GatewayCheck probe(GatewayProbeRequest r) {
    SecretMask secrets = request_secrets(r, {});
    return rt.block_on(probe_gateway(rt, *client, clock, std::move(r), std::move(secrets)));
  }
  ModelList models(GatewayProbeRequest r) {
    return rt.block_on(
        list_gateway_models({.runtime = rt, .client = *client, .clock = clock}, std::move(r)));
  }

  platform::ManualClock clock;
  Runtime rt{2, 8};
  TestServer server;
  std::shared_ptr<net::HttpClient> client =
      net::gateway_client_builder()
          .build(net::HttpEnvironment({{"QO_EXTRA_CA_FILE", test::test_ca_file()}}),
                 *platform::host_files())
          .value();
};

TEST_F(PartialKeyEcho, TheHeadOfTheAuthorizationHeaderIsMasked) {
  server.on("/v1/chat/completions", [](const RecordedRequest& sent) {
    const std::string header = sent.header("authorization").value_or("").substr(0, 60);
    return Reply{.status = 401,
                 .body = R"({"error":{"message":"denied for authorization )" + header + R"("}})"};
  });
  const GatewayCheck check = probe(request());
  EXPECT_EQ(check.errorClass, ErrorClass::Auth);
  EXPECT_EQ(check.message, "denied for authorization Bearer [REDACTED]");
}

// A key that goes on past the body's read limit (after blanks the message collapses): what was
// read of it is masked, however little of it stands before the cut.
TEST_F(PartialKeyEcho, AKeyCutByTheReadLimitIsMaskedUpToTheCut) {
  // As long as a request header may be.
  const std::string key = long_key(7000);
  for (const std::size_t before_cut : {std::size_t{4000}, std::size_t{5}}) {
    server.on("/v1/chat/completions",
              Reply{.status = 500,
                    .body = std::string(kProbeBodyLimit - before_cut, ' ') + key + " end"});
    EXPECT_EQ(probe(request(key)).message, "[REDACTED]") << before_cut;
  }
}

// So is a secret the program learned (a value stored on the machine) and the base URL's password:
// the answer is masked of all the command's mask knows before it is cut, not of the key alone.
TEST_F(PartialKeyEcho, ALearnedSecretCutByTheReadLimitIsMaskedUpToTheCut) {
  const std::string stored = "stored-Q7wLm2Xb9Vk4TzR";
  const std::string password = "pw-H3nq8Tz0Lk2Vx";
  auto learned = std::make_shared<LearnedSecrets>();
  KnownSecrets machine;
  machine.add(stored);
  learned->learn(machine);
  GatewayProbeRequest r = request();
  r.baseUrl = "https://gw:" + password + "@" + r.baseUrl.substr(std::string("https://").size());
  for (const std::string& secret : {stored, password}) {
    for (const std::size_t before_cut : {std::size_t{5}, std::size_t{11}}) {
      const std::string shown = secret.substr(0, before_cut);
      const auto body = [&](std::size_t limit) {
        return std::string(limit - before_cut, ' ') + secret + " end";
      };
      server.on("/v1/chat/completions", Reply{.status = 500, .body = body(kProbeBodyLimit)});
      server.on("/v1/models", Reply{.status = 500, .body = body(kModelListBodyLimit)});
      const GatewayCheck check = rt.block_on(
          probe_gateway(rt, *client, clock, r, request_secrets(r, SecretMask(learned))));
      EXPECT_EQ(check.message, "[REDACTED]") << shown;
      const ModelList list = rt.block_on(list_gateway_models(
          {.runtime = rt, .client = *client, .clock = clock, .secrets = SecretMask(learned)}, r));
      EXPECT_EQ(list.gateway.message, "[REDACTED]") << shown;
    }
  }
}

TEST_F(PartialKeyEcho, AModelIdMadeOfTheKeysHeadIsMasked) {
  const std::string head = kKey.substr(0, 20);
  server.on("/v1/models",
            Reply{.status = 200, .body = R"({"data":[{"id":")" + head + R"("},{"id":"gpt-x"}]})"});
  const ModelList list = models(request());
  EXPECT_TRUE(list.gateway.ok);
  EXPECT_EQ(list.models, (std::vector<std::string>{"[REDACTED]", "gpt-x"}));
}

}  // namespace
}  // namespace qo::gateway
