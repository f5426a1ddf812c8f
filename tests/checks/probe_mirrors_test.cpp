/*
 * Probes one configured npm registry on a local test server and checks the JSON written for the
 * answer, including the order of a probe's fields.
 */
#include "checks/probe_mirrors.h"

#include <gtest/gtest.h>

#include "checks/check_fixture.h"

namespace qo::checks {
namespace {

using testing::block;
using testing::CheckSandbox;

// The selection is answered with its addresses as configured, a login in them included.
TEST(SelectMirrorsTest, ProbeMirrorsAnswersTheSelection) {
  CheckSandbox box;
  test::TestServer server(test::TestServer::Mode::Http);
  server.on("/r/", test::Reply{.status = 200});
  const std::string url = "http://ci:regPass99@" + server.url("/r/").substr(7);
  box.config.mirrors.npmRegistries = {{"official", url, ""}};
  // With no Node.js mirrors the registry is the only address to probe, hence exactly one entry
  // below.
  box.config.mirrors.nodeDist = {};
  auto answer = block(box.rt, probe_mirrors(box.context()));
  ASSERT_TRUE(answer.ok());
  auto written = json::write(*answer);
  EXPECT_EQ(json::dump(written["npmRegistry"]),
            R"({"id":"official","url":")" + url + R"(","downloadPage":""})");
  ASSERT_EQ(written["probes"].size(), 1u);
  EXPECT_EQ(written["probes"][0]["url"], url);
  std::vector<std::string> keys;
  for (auto it = written["probes"][0].begin(); it != written["probes"][0].end(); ++it)
    keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "url", "reachable", "latencyMs", "httpStatus",
                                            "error"}));
}

}  // namespace
}  // namespace qo::checks
