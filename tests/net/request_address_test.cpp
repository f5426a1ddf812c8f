// Every request reaches the address the URL reader reads: the user information ends at the last
// "@" before the host, so a password holding "@" (or ":" or a blank) arrives whole, and an address
// the reader refuses is refused with its text before anything is sent.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net/http_client.h"
#include "support/basic_login.h"
#include "support/https_server.h"

namespace qo::net {
namespace {

using ::testing::IsEmpty;

std::shared_ptr<HttpClient> general_client() {
  auto client =
      general_client_builder().build(test::trusting_environment(), *qo::platform::host_files());
  EXPECT_TRUE(client.ok()) << client.error().message();
  return std::move(client).value();
}

TEST(RequestAddress, TheLoginEndsAtTheLastAtSignBeforeTheHost) {
  struct Case {
    std::string userinfo;  // as written in the address
    std::string login;     // as the server receives it
  };
  const std::vector<Case> cases{
      {"bob:p@ss!w0rd", "bob:p@ss!w0rd"},
      {"bob:Np:ss@S3cr3t@Q", "bob:Np:ss@S3cr3t@Q"},
      {R"(bob:q"uo@te'd)", R"(bob:q"uo@te'd)"},
      {"bob:p ss@w", "bob:p ss@w"},
      {"bob:p%40ss", "bob:p@ss"},
      {"b@b:pw", "b@b:pw"},
  };
  for (const auto mode : {test::TestServer::Mode::Http, test::TestServer::Mode::Https}) {
    test::TestServer server(mode);
    server.on("/v1/x", test::Reply{.status = 204});
    const std::string scheme = mode == test::TestServer::Mode::Http ? "http" : "https";
    const auto client = general_client();
    for (const Case& c : cases) {
      SCOPED_TRACE(scheme + " " + c.userinfo);
      const std::string url =
          scheme + "://" + c.userinfo + "@127.0.0.1:" + std::to_string(server.port()) + "/v1/x";
      const HttpResult got = client->send_blocking(HttpRequest::get(url));
      ASSERT_TRUE(got.ok()) << describe_http_error(got.error());
      EXPECT_EQ(got->status, 204);
      EXPECT_EQ(test::basic_login(server.requests().back()), c.login);
    }
  }
}

TEST(RequestAddress, AnAddressTheReaderRefusesFailsToBuildWithItsTextAndSendsNothing) {
  test::TestServer server(test::TestServer::Mode::Http);
  server.on("/", test::Reply{});
  const std::string port = std::to_string(server.port());
  const struct {
    std::string url;
    std::string described;
  } cases[] = {
      {"127.0.0.1:" + port + "/", "unknown: missing scheme"},
      {"http://bob:p@ss@:" + port + "/", "unknown: empty host"},
      {"http://bob:p@ss@127.0.0.1:" + port + "0000/", "unknown: invalid port number"},
      {"http://bob:p@ss@127.0.0.1%2f:" + port + "/", "unknown: invalid domain character"},
      {"ftp://bob:p@ss@127.0.0.1:" + port + "/", "unknown: URL scheme is not allowed"},
  };
  const auto client = general_client();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const HttpResult got = client->send_blocking(HttpRequest::get(c.url));
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().kind, HttpErrorKind::Builder);
    EXPECT_EQ(describe_http_error(got.error()), c.described);
  }
  EXPECT_THAT(server.requests(), IsEmpty());
}

}  // namespace
}  // namespace qo::net
