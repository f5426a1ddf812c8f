#include "net/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "platform/environment.h"
#include "support/https_server.h"
#include "support/log_capture.h"

namespace qo::net {
namespace {

using Vars = std::map<std::string, std::string>;

using namespace std::chrono_literals;
using qo::test::Reply;
using qo::test::TestProxy;
using qo::test::TestServer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

HttpEnvironment env(std::map<std::string, std::string> vars = {}) {
  vars.emplace("QO_EXTRA_CA_FILE", qo::test::test_ca_file());
  return HttpEnvironment(std::move(vars));
}

std::shared_ptr<HttpClient> build(const HttpClientBuilder& builder, HttpEnvironment environment) {
  auto client = builder.build(std::move(environment), *qo::platform::host_files());
  EXPECT_TRUE(client.ok()) << client.error().message();
  return std::move(client).value();
}

std::shared_ptr<HttpClient> general(std::map<std::string, std::string> vars = {}) {
  return build(general_client_builder(), env(std::move(vars)));
}

// The transfer library is loaded by the first request, not with the program or when a client is
// made; once loaded, requests go through it as usual.
TEST(TransferLibrary, IsLoadedByTheFirstRequest) {
  const auto mapped = [] {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
      if (line.find("libcurl.so") != std::string::npos) return true;
    }
    return false;
  };
  if (mapped()) GTEST_SKIP() << "an earlier test in this process has made a request";
  TestServer plain(TestServer::Mode::Http);
  plain.on("/a", Reply{.body = "first"});
  auto client = build(general_client_builder(), HttpEnvironment(Vars{}));
  EXPECT_FALSE(mapped());

  HttpResult got = client->send_blocking(HttpRequest::get(plain.url("/a")));
  ASSERT_TRUE(got.ok()) << describe_http_error(got.error());
  EXPECT_EQ(got->body, "first");
  EXPECT_TRUE(mapped());
}

TEST(HttpClientTest, ExchangesRequestAndAnswerWithTheUserAgent) {
  TestServer server;
  server.on("/hello", Reply{.status = 203, .headers = {{"X-Reply", "yes"}}, .body = "hi there"});
  server.on("/echo", [](const qo::test::RecordedRequest& r) {
    return Reply{.status = 201, .body = r.body};
  });
  auto client = general();

  HttpResult got = client->send_blocking(HttpRequest::get(server.url("/hello?x=1")));
  ASSERT_TRUE(got.ok()) << describe_http_error(got.error());
  EXPECT_EQ(got->status, 203);
  EXPECT_EQ(got->body, "hi there");
  EXPECT_EQ(got->header("x-reply"), "yes");
  EXPECT_EQ(got->content_length, 8u);
  EXPECT_EQ(got->final_url, server.url("/hello?x=1"));

  HttpRequest post = HttpRequest::post(server.url("/echo"), R"({"a":1})");
  post.headers = {{"Content-Type", "application/json"}, {"X-Empty", ""}};
  got = client->send_blocking(post);
  ASSERT_TRUE(got.ok()) << describe_http_error(got.error());
  EXPECT_EQ(got->status, 201);
  EXPECT_EQ(got->body, R"({"a":1})");

  got = client->send_blocking(HttpRequest::head(server.url("/hello")));
  ASSERT_TRUE(got.ok()) << describe_http_error(got.error());
  EXPECT_EQ(got->status, 203);
  EXPECT_EQ(got->body, "");

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& r : requests) EXPECT_EQ(r.header("user-agent"), "quorvalent-onboarding/0.1.0");
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/hello?x=1");
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].body, R"({"a":1})");
  EXPECT_EQ(requests[1].header("content-type"), "application/json");
  EXPECT_EQ(requests[1].header("x-empty"), "");
  EXPECT_EQ(requests[1].header("expect"), std::nullopt);
  EXPECT_EQ(requests[2].method, "HEAD");
}

TEST(HttpClientTest, ReusesConnections) {
  TestServer server;
  server.on("/", Reply{.body = "x"});
  auto client = general();
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(client->send_blocking(HttpRequest::get(server.url("/"))).ok());
  EXPECT_EQ(server.connection_count(), 1u);
}

TEST(HttpClientTest, PostWithoutContentTypeSendsNone) {
  TestServer server;
  server.on("/p", Reply{});
  auto got = general()->send_blocking(HttpRequest::post(server.url("/p"), "x"));
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(server.requests().at(0).header("content-type"), std::nullopt);
}

TEST(HttpClientTest, RequestTimeLimitGivesTimeout) {
  TestServer server;
  // The answer is held far beyond the limit: only the limit ends the request.
  server.on("/slow", Reply{.body = "late", .release = [] { return false; }});
  HttpRequest request = HttpRequest::get(server.url("/slow"));
  request.timeout = 300ms;
  HttpResult got = general()->send_blocking(request);
  ASSERT_FALSE(got.ok()) << "the answer came after it was held; the limit never ended the request";
  EXPECT_TRUE(got.error().timeout);
  EXPECT_THAT(describe_http_error(got.error()), StartsWith("timeout: "));
  EXPECT_EQ(network_error_from_http(got.error()).message(), "network error: timeout");
}

TEST(HttpClientTest, ReadTimeoutWhileTheBodyStallsGivesTimeoutWithTheHead) {
  TestServer server;
  // The second chunk comes far beyond the time-out.
  server.on("/stall",
            Reply{.body = "abcdef", .chunked = true, .chunk_size = 3, .chunk_delay = 600s});
  auto client = build(with_user_agent(HttpClientBuilder()).read_timeout(1s), env());
  HttpResult got = client->send_blocking(HttpRequest::get(server.url("/stall")));
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().timeout);
  EXPECT_EQ(got.error().kind, HttpErrorKind::Body);
  ASSERT_NE(got.partial(), nullptr);
  EXPECT_EQ(got.partial()->status, 200);
}

HttpResult send_on(Runtime& rt, const HttpClient& client, HttpRequest request) {
  return boost::asio::co_spawn(rt.executor(), client.send(rt, std::move(request)),
                               boost::asio::use_future)
      .get();
}

// The read time-out is "no byte for this long", not an average: a server that sends a byte now
// and then is slow, not gone, even when the whole body takes longer than the time-out. A time
// bound (each pause is a fifth of the time-out): runs alone.
TEST(HttpClientTiming, ReadTimeoutCountsTheLongestWaitForAByte) {
  TestServer server;
  server.on("/dribble",
            Reply{.body = "abcdef", .chunked = true, .chunk_size = 1, .chunk_delay = 800ms});
  auto client = build(with_user_agent(HttpClientBuilder()).read_timeout(4s), env());
  HttpResult slow = client->send_blocking(HttpRequest::get(server.url("/dribble")));
  ASSERT_TRUE(slow.ok()) << describe_http_error(slow.error());
  EXPECT_EQ(slow->body, "abcdef");
}

// One that sends nothing at all is gone after the time-out, whoever waits for it.
TEST(HttpClientTest, ServerThatSendsNothingIsGoneAfterTheReadTimeout) {
  TestServer server;
  server.on("/silent", Reply{.body = "late", .release = [] { return false; }});
  auto quick = build(with_user_agent(HttpClientBuilder()).read_timeout(200ms), env());
  for (bool on_the_loop : {false, true}) {
    SCOPED_TRACE(on_the_loop);
    Runtime rt(1, 1);
    HttpRequest request = HttpRequest::get(server.url("/silent"));
    HttpResult gone = on_the_loop ? send_on(rt, *quick, request) : quick->send_blocking(request);
    ASSERT_FALSE(gone.ok());
    EXPECT_TRUE(gone.error().timeout);
    EXPECT_EQ(describe_http_error(gone.error()), "timeout: no data received for 200 ms");
  }
}

// A caller that no longer wants a transfer ends it even while the server sends nothing.
TEST(HttpClientTest, ACancelledTransferStopsWhileWaiting) {
  TestServer server;
  std::atomic<bool> cancel = false;
  server.on("/silent", [&](const qo::test::RecordedRequest&) {
    cancel = true;
    return Reply{.body = "late", .release = [] { return false; }};
  });
  Runtime rt(1, 1);
  HttpRequest request = HttpRequest::get(server.url("/silent"));
  request.cancelled = [&] { return cancel.load(); };
  HttpResult got = send_on(rt, *general(), request);
  ASSERT_TRUE(got.ok());
  EXPECT_TRUE(got->stopped);
}

TEST(HttpClientTest, RefusedPortGivesConnect) {
  HttpResult got = general()->send_blocking(
      HttpRequest::get("https://127.0.0.1:" + std::to_string(qo::test::closed_port()) + "/"));
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().connect);
  EXPECT_EQ(describe_http_error(got.error()), "connect: Connection refused (os error 111)");
  EXPECT_EQ(network_error_from_http(got.error()).message(), "network error: connect");
}

// The warn-level lines logged while `body` ran.
template <class Body>
std::vector<std::string> logged_warnings(Body body) {
  constexpr int kWarn = 4;
  qo::testing::LogCapture log;
  body();
  std::vector<std::string> lines;
  for (const auto& record : log.records()) {
    if (record.level == kWarn) lines.push_back(record.message);
  }
  return lines;
}

// A certificate nobody trusts fails the connection: the answer says "connect", the description
// and the log say why.
TEST(HttpClientTest, UntrustedCertificateFails) {
  TestServer server(TestServer::Mode::UntrustedHttps);
  server.on("/", Reply{});
  HttpResult got = general()->send_blocking(HttpRequest::get(server.url("/")));
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().connect);
  EXPECT_THAT(describe_http_error(got.error()), StartsWith("connect: "));
  EXPECT_THAT(describe_http_error(got.error()), HasSubstr("certificate"));
  const auto logged = logged_warnings(
      [&] { EXPECT_EQ(network_error_from_http(got.error()).message(), "network error: connect"); });
  EXPECT_THAT(logged, ElementsAre("request failed: " + describe_http_error(got.error())));
  EXPECT_THAT(server.requests(), IsEmpty());

  // Without the test CA the trusted server is refused too: only the system's bundle counts.
  TestServer trusted;
  trusted.on("/", Reply{});
  auto plain = build(general_client_builder(), HttpEnvironment());
  EXPECT_FALSE(plain->send_blocking(HttpRequest::get(trusted.url("/"))).ok());
}

// A listening loopback socket on a free port, and that port; -1 when the system refuses one.
std::pair<int, uint16_t> loopback_listener(int backlog) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 ||
      ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, backlog) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listener >= 0) ::close(listener);
    return {-1, 0};
  }
  return {listener, ntohs(address.sin_port)};
}

// A server that answers the TLS greeting with a line of text: the handshake fails, which is a
// failed connection.
TEST(HttpClientTest, AServerThatSpeaksNoTlsGivesConnect) {
  const auto [listener, port] = loopback_listener(4);
  ASSERT_GE(listener, 0);
  std::thread server([fd = listener] {
    const int connection = ::accept(fd, nullptr, nullptr);
    if (connection < 0) return;
    char greeting[512];
    if (::read(connection, greeting, sizeof greeting) > 0) {
      const std::string_view garbage = "HELLO THIS IS NOT TLS AT ALL\r\n\r\n";
      (void)!::write(connection, garbage.data(), garbage.size());
    }
    ::close(connection);
  });

  HttpResult got =
      general()->send_blocking(HttpRequest::get("https://127.0.0.1:" + std::to_string(port) + "/"));
  server.join();
  ::close(listener);
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().connect);
  EXPECT_EQ(network_error_from_http(got.error()).message(), "network error: connect");
}

TEST(HttpClientTest, FollowsAtMostTenRedirects) {
  TestServer server;
  for (int i = 0; i < 11; ++i) {
    server.on("/hop/" + std::to_string(i),
              Reply{.status = 302, .headers = {{"Location", "/hop/" + std::to_string(i + 1)}}});
  }
  server.on("/hop/10", Reply{.status = 200, .body = "end"});
  server.on("/start11", Reply{.status = 301, .headers = {{"Location", "/hop/0"}}});
  auto client = general();

  HttpResult ten = client->send_blocking(HttpRequest::get(server.url("/hop/0")));
  ASSERT_TRUE(ten.ok()) << describe_http_error(ten.error());
  EXPECT_EQ(ten->body, "end");
  EXPECT_EQ(ten->final_url, server.url("/hop/10"));

  HttpResult eleven = client->send_blocking(HttpRequest::get(server.url("/start11")));
  ASSERT_FALSE(eleven.ok());
  EXPECT_THAT(describe_http_error(eleven.error()), StartsWith("redirect"));
  EXPECT_EQ(network_error_from_http(eleven.error()).message(), "network error: unknown");

  // A loop is the same failure: "unknown" in the answer, the redirects in the log.
  server.on("/loop", Reply{.status = 302, .headers = {{"Location", "/loop"}}});
  HttpResult loop = client->send_blocking(HttpRequest::get(server.url("/loop")));
  ASSERT_FALSE(loop.ok());
  EXPECT_THAT(describe_http_error(loop.error()), StartsWith("redirect: "));
  const auto logged = logged_warnings([&] {
    EXPECT_EQ(network_error_from_http(loop.error()).message(), "network error: unknown");
  });
  EXPECT_THAT(logged, ElementsAre("request failed: " + describe_http_error(loop.error())));
}

TEST(HttpClientTest, HttpsOnlyClientRefusesPlainHttpAlsoOnRedirect) {
  TestServer plain(TestServer::Mode::Http);
  plain.on("/", Reply{});
  TestServer secure;
  secure.on("/down", Reply{.status = 302, .headers = {{"Location", plain.url("/")}}});
  auto client = build(download_client_builder(), env());

  HttpResult direct = client->send_blocking(HttpRequest::get(plain.url("/")));
  ASSERT_FALSE(direct.ok());
  EXPECT_EQ(describe_http_error(direct.error()), "unknown: URL scheme is not allowed");

  HttpResult redirected = client->send_blocking(HttpRequest::get(secure.url("/down")));
  ASSERT_FALSE(redirected.ok());
  EXPECT_EQ(redirected.error().kind, HttpErrorKind::Redirect);
  EXPECT_THAT(plain.requests(), IsEmpty());

  // The general client follows the same redirect.
  HttpResult general_got = general()->send_blocking(HttpRequest::get(secure.url("/down")));
  ASSERT_TRUE(general_got.ok());
  EXPECT_EQ(general_got->final_url, plain.url("/"));
}

TEST(HttpClientTest, RequestsThatCannotBeBuiltSendNothing) {
  TestServer server;
  server.on("/", Reply{});
  auto client = general();
  HttpRequest bad_header = HttpRequest::get(server.url("/"));
  bad_header.headers = {{"Authorization", "Bearer abc\r\nX-Injected: 1"}};
  HttpResult got = client->send_blocking(bad_header);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(describe_http_error(got.error()),
            "unknown: invalid HTTP header value for Authorization");

  got = client->send_blocking(HttpRequest::get("not a url"));
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().kind, HttpErrorKind::Builder);
  EXPECT_EQ(network_error_from_http(got.error()).message(), "network error: unknown");
  EXPECT_THAT(server.requests(), IsEmpty());
}

TEST(HttpClientTest, BuildFailsOnAnUnreadableExtraCaFile) {
  auto client = general_client_builder()

                    .build(HttpEnvironment(Vars{{"QO_EXTRA_CA_FILE", "/nonexistent/ca.pem"}}),
                           *qo::platform::host_files());
  ASSERT_FALSE(client.ok());
  EXPECT_EQ(client.error().kind(), AppError::Kind::Network);
  EXPECT_THAT(
      client.error().message(),
      StartsWith("network error: unknown: cannot read QO_EXTRA_CA_FILE /nonexistent/ca.pem"));
}

TEST(HttpClientTest, ProxyVariablesAreHonoured) {
  TestServer secure;
  secure.on("/s", Reply{.body = "secure"});
  TestServer plain(TestServer::Mode::Http);
  plain.on("/p", Reply{.body = "plain"});
  TestProxy proxy;
  std::string secure_authority = "127.0.0.1:" + std::to_string(secure.port());

  // HTTPS_PROXY tunnels https requests; the certificate is still the server's own.
  HttpResult got =
      general({{"HTTPS_PROXY", proxy.url()}})->send_blocking(HttpRequest::get(secure.url("/s")));
  ASSERT_TRUE(got.ok()) << describe_http_error(got.error());
  EXPECT_EQ(got->body, "secure");
  EXPECT_THAT(proxy.requests(), ElementsAre("CONNECT " + secure_authority));

  // http_proxy (lower case) carries plain requests in absolute form.
  got = general({{"http_proxy", proxy.url()}})->send_blocking(HttpRequest::get(plain.url("/p")));
  ASSERT_TRUE(got.ok()) << describe_http_error(got.error());
  EXPECT_EQ(got->body, "plain");
  EXPECT_EQ(proxy.requests().back(), "GET " + plain.url("/p"));

  // NO_PROXY sends the request directly.
  size_t seen = proxy.requests().size();
  got = general({{"HTTPS_PROXY", proxy.url()}, {"NO_PROXY", "127.0.0.1"}})
            ->send_blocking(HttpRequest::get(secure.url("/s")));
  ASSERT_TRUE(got.ok()) << describe_http_error(got.error());
  EXPECT_EQ(proxy.requests().size(), seen);

  // While REQUEST_METHOD is set, HTTP_PROXY is ignored.
  got = general({{"HTTP_PROXY", proxy.url()}, {"REQUEST_METHOD", "GET"}})
            ->send_blocking(HttpRequest::get(plain.url("/p")));
  ASSERT_TRUE(got.ok()) << describe_http_error(got.error());
  EXPECT_EQ(proxy.requests().size(), seen);
  EXPECT_EQ(plain.requests().size(), 2u);
}

TEST(HttpClientTest, TheProxyIsTheOneOfTheEnvironmentWhenTheClientWasBuilt) {
  TestServer plain(TestServer::Mode::Http);
  plain.on("/p", Reply{});
  const std::string dead = "http://127.0.0.1:" + std::to_string(qo::test::closed_port());
  qo::platform::MemoryEnvironment vars;
  auto client = build(general_client_builder(), HttpEnvironment::from(vars));
  // A proxy set afterwards is not consulted by the client built before it.
  vars.set("http_proxy", dead);
  HttpResult got = client->send_blocking(HttpRequest::get(plain.url("/p")));
  ASSERT_TRUE(got.ok()) << describe_http_error(got.error());
  // A client built now goes through it, and fails there.
  auto proxied = build(general_client_builder(), HttpEnvironment::from(vars));
  EXPECT_FALSE(proxied->send_blocking(HttpRequest::get(plain.url("/p"))).ok());
  EXPECT_EQ(plain.requests().size(), 1u);
}

// The transfer layer quotes a proxy address it cannot use whole: the client masks the password of
// every proxy it was built with (a scheme left out reads as http) in the causes of a failure, so
// the description, the error answer and its log line carry none of it.
TEST(HttpClientTest, AProxysPasswordIsMaskedInEveryFailureText) {
  const std::string port = std::to_string(qo::test::closed_port());
  const std::string target = "https://127.0.0.1:" + port + "/";
  struct Case {
    std::string variable;
    std::string proxy;
    std::string password;
  };
  for (const Case& c : std::vector<Case>{
           {"HTTPS_PROXY", "http://user:abcd efghijklmnop@127.0.0.1:" + port, "abcd efghijklmnop"},
           {"https_proxy", "user:qrst uvwxyz0123@127.0.0.1:" + port, "qrst uvwxyz0123"},
           {"ALL_PROXY", "HTTP://u:pw\\with\\back slash@127.0.0.1:" + port, "pw\\with\\back slash"},
           {"all_proxy", "http://u:p%20w%20enc oded@127.0.0.1:" + port, "p%20w%20enc oded"},
       }) {
    SCOPED_TRACE(c.proxy);
    qo::testing::LogCapture captured;
    const HttpResult got =
        general({{c.variable, c.proxy}})->send_blocking(HttpRequest::get(target));
    ASSERT_FALSE(got.ok());
    std::string texts = describe_http_error(got.error()) + "\n";
    for (const std::string& cause : got.error().causes) texts += cause + "\n";
    texts += network_error_from_http(got.error()).message() + "\n";
    for (const std::string& line : captured.lines()) texts += line + "\n";
    EXPECT_THAT(texts, Not(HasSubstr(c.password.substr(0, 6))));
    EXPECT_THAT(texts, Not(HasSubstr(c.password.substr(c.password.size() - 6))));
    EXPECT_THAT(texts, HasSubstr("request failed: "));
  }
}

TEST(HttpClientTest, StreamsTheBodyAndCanStop) {
  TestServer server;
  std::string body(100000, 'x');
  server.on("/big", Reply{.body = body, .chunked = true, .chunk_size = 10000});
  server.on("/cut", Reply{.body = body, .cut_body_after = 5000});
  auto client = general();

  std::vector<uint16_t> heads;
  size_t streamed = 0;
  HttpRequest request = HttpRequest::get(server.url("/big"));
  request.on_head = [&](const HttpResponse& head) {
    heads.push_back(head.status);
    EXPECT_EQ(head.content_length, std::nullopt);
    return Flow::Continue;
  };
  request.on_chunk = [&](std::string_view chunk) {
    streamed += chunk.size();
    return Flow::Continue;
  };
  HttpResult got = client->send_blocking(request);
  ASSERT_TRUE(got.ok()) << describe_http_error(got.error());
  EXPECT_THAT(heads, ElementsAre(200));
  EXPECT_EQ(streamed, body.size());
  EXPECT_EQ(got->body, "");
  EXPECT_FALSE(got->stopped);

  request.on_chunk = [](std::string_view) { return Flow::Stop; };
  got = client->send_blocking(request);
  ASSERT_TRUE(got.ok());
  EXPECT_TRUE(got->stopped);

  request.on_chunk = nullptr;
  request.on_head = [](const HttpResponse&) { return Flow::Stop; };
  got = client->send_blocking(request);
  ASSERT_TRUE(got.ok());
  EXPECT_TRUE(got->stopped);
  EXPECT_EQ(got->status, 200);

  // A body that breaks off is a body failure that still shows the head and what arrived.
  got = client->send_blocking(HttpRequest::get(server.url("/cut")));
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(describe_http_error(got.error()).substr(0, 4), "body");
  ASSERT_NE(got.partial(), nullptr);
  EXPECT_EQ(got.partial()->content_length, body.size());
  EXPECT_EQ(got.partial()->body.size(), 5000u);
}

// The answer and whether the caller resumed on the runtime's workers (not the blocking pool).
Task<std::pair<HttpResult, bool>> send_and_check_executor(Runtime& rt,
                                                          std::shared_ptr<HttpClient> client,
                                                          std::string url) {
  HttpResult got = co_await client->send(rt, HttpRequest::get(url));
  auto workers = rt.executor();
  auto* worker = workers.target<ElasticPool::executor_type>();
  co_return std::make_pair(std::move(got), worker && worker->running_in_this_thread());
}

TEST(HttpClientTest, ConcurrentRequestsOnTheRuntimeDoNotWaitForEachOther) {
  // Every answer is held until all twelve requests have arrived: one after another, or two at a
  // time (one per worker), they never would (each answer then goes when its hold gives up).
  constexpr int kRequests = 12;
  TestServer server;
  auto arrived = std::make_shared<std::atomic<int>>(0);
  auto together = std::make_shared<std::atomic<int>>(0);
  server.on("/wait", [arrived, together](const qo::test::RecordedRequest&) {
    ++*arrived;
    return Reply{.body = "ok", .release = [arrived, together] {
                   if (*arrived < kRequests) return false;
                   ++*together;
                   return true;
                 }};
  });
  auto client = general();
  Runtime rt(2, 16);
  std::vector<std::future<std::pair<HttpResult, bool>>> pending;
  for (int i = 0; i < kRequests; ++i) {
    pending.push_back(boost::asio::co_spawn(
        rt.executor(), send_and_check_executor(rt, client, server.url("/wait")),
        boost::asio::use_future));
  }
  for (auto& f : pending) {
    auto [got, on_worker] = f.get();
    ASSERT_TRUE(got.ok()) << describe_http_error(got.error());
    EXPECT_EQ(got->body, "ok");
    EXPECT_TRUE(on_worker);
  }
  EXPECT_EQ(together->load(), kRequests);
  EXPECT_EQ(server.requests().size(), 12u);
}

// Transfers that wait hold no thread of the runtime: with a hundred of them waiting on a peer that
// does not answer, blocking work (files, the registry) still runs.
TEST(HttpClientTest, WaitingTransfersLeaveTheBlockingPoolFree) {
  constexpr int kTransfers = 100;
  const auto answer = std::make_shared<std::atomic<bool>>(false);
  TestServer server(TestServer::Mode::Http);
  // Held until the test lets them go; beyond the test's own wait for the blocking work.
  server.on("/", Reply{.body = "late",
                       .release = [answer] { return answer->load(); },
                       .hold_limit = 2 * qo::testing::kPatience});

  auto client = general();
  Runtime rt(2, 4);
  std::vector<std::future<HttpResult>> waiting;
  for (int i = 0; i < kTransfers; ++i) {
    waiting.push_back(boost::asio::co_spawn(rt.executor(),
                                            client->send(rt, HttpRequest::get(server.url("/"))),
                                            boost::asio::use_future));
  }
  ASSERT_TRUE(server.wait_for_requests(kTransfers)) << "the transfers never all reached the server";
  auto blocking = boost::asio::co_spawn(rt.executor(), run_blocking(rt, [] { return 7; }),
                                        boost::asio::use_future);
  const bool ran = blocking.wait_for(qo::testing::kPatience) == std::future_status::ready;
  *answer = true;
  ASSERT_TRUE(ran) << "the blocking work waited for the transfers";
  EXPECT_EQ(blocking.get(), 7);
  for (auto& transfer : waiting) {
    HttpResult got = transfer.get();
    ASSERT_TRUE(got.ok()) << describe_http_error(got.error());
    EXPECT_EQ(got->body, "late");
  }
}

}  // namespace
}  // namespace qo::net
