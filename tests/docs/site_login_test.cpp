// A documentation site behind a login: a password holding "@" in `docs.baseUrl` reaches the site
// whole, for the index and for a page.
#include <string>

#include <gtest/gtest.h>

#include "docs/fetch.h"
#include "docs/index_loading.h"
#include "support/basic_login.h"
#include "support/https_server.h"
#include "support/scratch_folder.h"

namespace qo::docs {
namespace {

TEST(SiteLogin, TheIndexAndAPageReachTheSiteWithTheWholePassword) {
  test::TestServer server;
  server.on("/site/en/index.json", {.body = R"({"sections":[["a","A","a.md","en",null]]})"});
  server.on("/site/en/a.md", {.body = "page A"});
  // The cache starts empty, so the index and the page have to come from the server, as the Remote
  // source confirms below.
  qo::testing::ScratchFolder cache;
  Runtime runtime{2, 4};
  RemoteBackoff backoff{platform::host_clock()};
  // The host starts after the last "@": the user is bob and the password p@ss!w0rd. A split at the
  // first "@" would leave "ss!w0rd" to be read as part of the host. The base also ends in a slash,
  // yet the server sees /site/en/index.json with no doubled slash.
  DocsContext context{.config = {.baseUrl = "https://bob:p@ss!w0rd@127.0.0.1:" +
                                            std::to_string(server.port()) + "/site/",
                                 .indexPath = "index.json",
                                 .cacheTtlSeconds = 3600},
                      .cache_root = cache.path(),
                      .http = *net::general_client_builder().build(test::trusting_environment(),
                                                                   *qo::platform::host_files()),
                      .runtime = runtime,
                      .backoff = backoff,
                      .files = platform::host_files(),
                      .clock = platform::host_clock()};

  const auto index = runtime.block_on(load_index(context, "en"));
  ASSERT_TRUE(index.ok()) << index.error().message();
  EXPECT_EQ(index->source, DocSource::Remote);
  EXPECT_EQ(index->sections.at(0).id, "a");

  const auto page = runtime.block_on(fetch_doc_text(context, "en", "a.md", DocKind::Document));
  ASSERT_TRUE(page.ok()) << page.error().message();
  EXPECT_EQ(page->source, DocSource::Remote);
  EXPECT_EQ(page->text, "page A");

  // A page the site does not have fails with its status; the address in the error is masked.
  const auto missing =
      runtime.block_on(fetch_doc_text(context, "en", "missing.md", DocKind::Document));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code(), "http");
  // "w0rd" stands behind the "@" inside the password, so this also catches a mask that stops at
  // the first "@". The path has to stay readable, so that the message still tells which page
  // failed.
  EXPECT_EQ(missing.error().message().find("w0rd"), std::string::npos) << missing.error().message();
  EXPECT_NE(missing.error().message().find("/site/en/missing.md"), std::string::npos)
      << missing.error().message();

  const auto requests = server.requests();
  // One request each for the index, a.md and missing.md: the 404 is not retried.
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& request : requests) {
    SCOPED_TRACE(request.target);
    // The server decodes the login it received, so this compares the password as sent, for the
    // failed page too.
    EXPECT_EQ(test::basic_login(request), "bob:p@ss!w0rd");
  }
}

}  // namespace
}  // namespace qo::docs
