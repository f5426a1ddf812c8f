// An npm registry behind a login: a password holding "@" in the registry's address reaches the
// registry whole, for the network check and for the mirror probes; the check's text shows it
// masked and the selection answers it as configured.
#include <string>

#include <gtest/gtest.h>

#include "checks/check_fixture.h"
#include "checks/network.h"
#include "checks/probe_mirrors.h"
#include "support/basic_login.h"

namespace qo::checks {
namespace {

using testing::block;
using testing::CheckSandbox;

TEST(RegistryLogin, TheNetworkCheckAndTheMirrorProbesReachTheRegistryWithTheWholePassword) {
  CheckSandbox box;
  test::TestServer server(test::TestServer::Mode::Http);
  server.on("/r/", test::Reply{.status = 200});
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  const std::string url = "http://bob:p@ss!w0rd@" + host + "/r/";
  box.config.mirrors.npmRegistries = {{"official", url, ""}};
  box.config.mirrors.nodeDist = {};

  const CheckResult npm = block(box.rt, check_network_npm(box.context()));
  EXPECT_EQ(npm.code, "network.ok");
  EXPECT_EQ(npm.status, CheckStatus::Pass);
  ASSERT_EQ(npm.details.size(), 1u);
  EXPECT_TRUE(npm.details[0].starts_with("official: http://[REDACTED]@" + host + "/r/"))
      << npm.details[0];
  const std::size_t checked = server.requests().size();
  ASSERT_GE(checked, 1u);

  const auto selection = block(box.rt, probe_mirrors(box.context()));
  ASSERT_TRUE(selection.ok()) << selection.error().message();
  ASSERT_EQ(selection->probes.size(), 1u);
  EXPECT_TRUE(selection->probes[0].reachable) << selection->probes[0].error.value_or("");
  EXPECT_EQ(selection->npmRegistry.url, url);

  const auto requests = server.requests();
  ASSERT_GT(requests.size(), checked);
  for (const auto& request : requests) {
    SCOPED_TRACE(request.method + " " + request.target);
    EXPECT_EQ(test::basic_login(request), "bob:p@ss!w0rd");
  }
}

}  // namespace
}  // namespace qo::checks
