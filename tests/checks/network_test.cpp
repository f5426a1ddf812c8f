#include "checks/network.h"

#include <gtest/gtest.h>

#include "checks/check_fixture.h"

namespace qo::checks {
namespace {

using namespace std::chrono_literals;
using testing::block;
using testing::CheckSandbox;
using testing::LogCapture;

// Answers every path by a handler that gives HEAD and GET their own status and delay.
struct MethodReply {
  int head_status = 200;
  int get_status = 200;
  std::chrono::milliseconds delay{0};
};

void serve(test::TestServer& server, const std::string& path, MethodReply reply) {
  server.on(path, [reply](const test::RecordedRequest& r) {
    return test::Reply{.status = r.method == "HEAD" ? reply.head_status : reply.get_status,
                       .body = "body that is never read",
                       .delay = reply.delay};
  });
}

// A probe whose limit is far beyond what a loopback answer takes on a loaded machine, unless a
// test is about the limit.
machine::MirrorProbe probe(CheckSandbox& box, const std::string& url,
                           std::chrono::milliseconds limit = 30s) {
  auto ctx = box.context();
  return block(box.rt, machine::probe_url(box.rt, *ctx.http, *ctx.clock, limit, "id", url));
}

TEST(ProbeUrlTest, AnyAnswerIsReachable) {
  CheckSandbox box;
  test::TestServer server(test::TestServer::Mode::Http);
  serve(server, "/missing", {.head_status = 404});
  serve(server, "/no-head", {.head_status = 405, .get_status = 200, .delay = 100ms});
  serve(server, "/no-head-either", {.head_status = 501, .get_status = 503});

  machine::MirrorProbe missing = probe(box, server.url("/missing"));
  EXPECT_TRUE(missing.reachable);
  EXPECT_EQ(missing.httpStatus, 404);
  ASSERT_TRUE(missing.latencyMs);
  EXPECT_EQ(missing.error, std::nullopt);
  EXPECT_EQ(format_probe_line(missing), "id: " + server.url("/missing") + " \u2192 HTTP 404 (" +
                                            std::to_string(*missing.latencyMs) + " ms)");

  // HEAD refused: one GET decides, and the latency covers both requests.
  machine::MirrorProbe no_head = probe(box, server.url("/no-head"));
  EXPECT_EQ(no_head.httpStatus, 200);
  EXPECT_GE(no_head.latencyMs.value_or(0), 200u);
  EXPECT_EQ(probe(box, server.url("/no-head-either")).httpStatus, 503);

  std::vector<std::string> methods;
  for (const auto& r : server.requests()) methods.push_back(r.method + " " + r.target);
  EXPECT_EQ(methods, (std::vector<std::string>{"HEAD /missing", "HEAD /no-head", "GET /no-head",
                                               "HEAD /no-head-either", "GET /no-head-either"}));
}

TEST(ProbeUrlTest, NoAnswerIsUnreachableWithinTheLimit) {
  CheckSandbox box;
  const std::string closed = "http://127.0.0.1:" + std::to_string(test::closed_port()) + "/";
  machine::MirrorProbe refused = probe(box, closed);
  EXPECT_FALSE(refused.reachable);
  EXPECT_EQ(refused.latencyMs, std::nullopt);
  EXPECT_EQ(refused.httpStatus, std::nullopt);
  ASSERT_TRUE(refused.error);
  EXPECT_TRUE(refused.error->starts_with("connect")) << *refused.error;
  EXPECT_EQ(format_probe_line(refused), "id: " + closed + " \u2192 " + *refused.error);

  // A user and password in an address are never shown.
  machine::MirrorProbe secret = refused;
  secret.url = "http://user:hunter22@127.0.0.1/";
  EXPECT_EQ(format_probe_line(secret).find("hunter22"), std::string::npos);
}

// A time bound: runs alone, with room for a loaded machine.
TEST(ProbeUrlTiming, ASilentServerIsUnreachableOnceTheLimitHasPassed) {
  CheckSandbox box;
  test::TestServer server(test::TestServer::Mode::Http);
  // The answer is held far beyond the limit.
  server.on("/slow", test::Reply{.release = [] { return false; }, .hold_limit = 60s});
  const auto start = std::chrono::steady_clock::now();
  machine::MirrorProbe slow = probe(box, server.url("/slow"), 300ms);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 300ms + 4s);
  EXPECT_FALSE(slow.reachable);
  EXPECT_TRUE(slow.error.value_or("").starts_with("timeout")) << slow.error.value_or("");
}

TEST(ProbeUrlTest, LinesAndHosts) {
  machine::MirrorProbe p{"x", "https://a/", true, std::nullopt, 200, std::nullopt};
  EXPECT_EQ(format_probe_line(p), "x: https://a/ \u2192 HTTP 200");
  p.httpStatus.reset();
  p.latencyMs = 5;
  EXPECT_EQ(format_probe_line(p), "x: https://a/ \u2192 5 ms");
  p.latencyMs.reset();
  EXPECT_EQ(format_probe_line(p), "x: https://a/");
  p.reachable = false;
  EXPECT_EQ(format_probe_line(p), "x: https://a/ \u2192 -");

  EXPECT_EQ(url_host(" https://user:pw@Registry.Example.COM:8443/path?q "), "registry.example.com");
  // A password holding "@" ends at the last one, as a request reads the address.
  EXPECT_EQ(url_host("https://bob:p@ss!w0rd@127.0.0.1:1/npm2/"), "127.0.0.1");
  EXPECT_EQ(url_host("not a url"), "not a url");
  EXPECT_EQ(url_host("http://[::1]:9/"), "[::1]");
  EXPECT_EQ(url_host("https://a:99999/"), "https://a:99999/");
  EXPECT_EQ(machine::probe_time_limit(0), 4000ms);
  EXPECT_EQ(machine::probe_time_limit(1500), 1500ms);
}

TEST(NetworkChecksTest, NpmVerdicts) {
  CheckSandbox box;
  test::TestServer server(test::TestServer::Mode::Http);
  serve(server, "/reg/", {});
  const std::string up = server.url("/reg/");
  const std::string down = "http://127.0.0.1:" + std::to_string(test::closed_port()) + "/";
  auto run = [&](std::vector<config::MirrorEntry> entries) {
    box.config.mirrors.npmRegistries = std::move(entries);
    return block(box.rt, check_network_npm(box.context()));
  };

  CheckResult ok = run({{"official", up, ""}, {"npmmirror", down, ""}});
  EXPECT_EQ(ok.code, "network.ok");
  EXPECT_EQ(ok.status, CheckStatus::Pass);
  EXPECT_EQ(ok.params.at("target"), "127.0.0.1");

  CheckResult mirror_only = run({{"official", down, ""}, {"npmmirror", up, ""}});
  EXPECT_EQ(mirror_only.code, "network.mirror_only");
  EXPECT_EQ(mirror_only.status, CheckStatus::Warn);
  ASSERT_EQ(mirror_only.details.size(), 2u);
  EXPECT_TRUE(mirror_only.details[0].starts_with("official: " + down));
  EXPECT_TRUE(mirror_only.details[1].starts_with("npmmirror: " + up));

  CheckResult no_official = run({{"a", up, ""}, {"b", up, ""}});
  EXPECT_EQ(no_official.code, "network.mirror_only");
  EXPECT_EQ(no_official.params.at("target"),
            url_host(testing::shipped_config().mirrors.npmRegistries[0].url));

  CheckResult none = run({{"official", down, ""}});
  EXPECT_EQ(none.code, "network.unreachable");
  EXPECT_EQ(none.status, CheckStatus::Fail);
  EXPECT_TRUE(none.fixes.empty());
}

TEST(NetworkChecksTest, GatewayProbesTheRootOnly) {
  CheckSandbox box;
  test::TestServer server(test::TestServer::Mode::Http);
  serve(server, "/", {.head_status = 401});
  box.config.gateway.baseUrl =
      "  http://127.0.0.1:" + std::to_string(server.port()) + "/v1/deep?x=1 ";
  CheckResult ok = block(box.rt, check_network_gateway(box.context()));
  EXPECT_EQ(ok.code, "network.ok");
  EXPECT_EQ(ok.params.at("target"), "127.0.0.1");
  ASSERT_EQ(ok.details.size(), 1u);
  EXPECT_TRUE(ok.details[0].starts_with("gateway: " + server.url("/") + " \u2192 HTTP 401"))
      << ok.details[0];
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/");

  // A port beyond 65535 names no port: nothing is sent, not even to the port it would wrap to.
  box.config.gateway.baseUrl = "http://127.0.0.1:" + std::to_string(server.port() + 65536) + "/v1";
  CheckResult wrapped = block(box.rt, check_network_gateway(box.context()));
  EXPECT_EQ(wrapped.code, "network.unreachable");
  EXPECT_EQ(server.requests().size(), 1u);

  box.config.gateway.baseUrl = "::not a url api_key=abcdef123456";
  CheckResult bad = block(box.rt, check_network_gateway(box.context()));
  EXPECT_EQ(bad.code, "network.unreachable");
  EXPECT_EQ(bad.params.at("target").find("abcdef123456"), std::string::npos);
  EXPECT_EQ(bad.details.size(), 1u);
}

// A gateway address that a strict URI grammar refuses past its host (a blank, braces, a "%"
// without two hex digits after it, letters outside ASCII, "|" or a backtick) is probed at its root
// as the URL reader reads it, as every request to the gateway reads it.
TEST(NetworkChecksTest, GatewayAddressesAreReadAsTheirRequestsReadThem) {
  CheckSandbox box;
  test::TestServer server(test::TestServer::Mode::Http);
  serve(server, "/", {.head_status = 401});
  const std::string root = server.url("/");
  // One row at a time, so that a failing row hides none after it.
  const auto check = [&](const std::string& rest) {
    SCOPED_TRACE(rest);
    const std::size_t sent = server.requests().size();
    box.config.gateway.baseUrl = root + rest;
    CheckResult result = block(box.rt, check_network_gateway(box.context()));
    EXPECT_EQ(result.code, "network.ok");
    EXPECT_EQ(result.params.at("target"), "127.0.0.1");
    ASSERT_EQ(result.details.size(), 1u);
    EXPECT_TRUE(result.details[0].starts_with("gateway: " + root + " \u2192 HTTP 401"))
        << result.details[0];
    ASSERT_EQ(server.requests().size(), sent + 1);
    EXPECT_EQ(server.requests().back().target, "/");
  };
  for (const std::string rest :
       {"v 1", "v1/{model}", "v1/100%", "v1/caf\xc3\xa9", "v1?x=a|b", "v1#`f`"}) {
    check(rest);
  }
  EXPECT_EQ(url_host("https://Gateway.Example/v 1"), "gateway.example");
  EXPECT_EQ(url_host("https://b\xc3\xbc"
                     "cher.example/v1"),
            "xn--bcher-kva.example");
}

TEST(NetworkChecksTest, GithubWarnsAndNamesTheIntranetMirror) {
  CheckSandbox box;
  box.config.ccSwitch.intranetMirror = "  https://intranet.example/cc-switch/ ";
  CheckResult down = block(box.rt, check_network_github(box.context()));
  EXPECT_EQ(down.status, CheckStatus::Warn);
  EXPECT_EQ(down.code, "network.unreachable");
  EXPECT_EQ(down.params.at("target"), "GitHub");
  EXPECT_EQ(down.params.at("intranetMirror"), "https://intranet.example/cc-switch/");
  ASSERT_EQ(down.details.size(), 2u);
  EXPECT_EQ(down.details[1], "https://intranet.example/cc-switch/");

  test::TestServer server(test::TestServer::Mode::Http);
  serve(server, "/releases/latest", {});
  box.config.ccSwitch.releasesApi = server.url("/releases/latest");
  CheckResult up = block(box.rt, check_network_github(box.context()));
  EXPECT_EQ(up.code, "network.ok");
  EXPECT_EQ(up.params.count("intranetMirror"), 0u);
  EXPECT_EQ(up.details.size(), 1u);
}

}  // namespace
}  // namespace qo::checks
