/*
 * Exercises the documentation index from lookup to loading: find_section walks the parsed section
 * tree, and load_index picks a source for a language and parses what it finds there. The loading
 * tests build a DocsContext over a scratch cache folder and either a local HTTPS server or an
 * address meant to stay unused, then run the load to its end with block_on.
 */
#include "docs/index_loading.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/logging.h"
#include "support/https_server.h"
#include "support/scratch_folder.h"

namespace qo::docs {
namespace {

using ::testing::HasSubstr;

TEST(FindSection, SearchesDepthFirstBeforeTheNextSibling) {
  // Two sections share the id "x": one lies two levels below "a", the other is the next sibling of
  // "a". Going depth first meets the nested one before the sibling, so its title tells the two
  // orders apart.
  const auto index = parse_index(
      R"([[["a","A","a.md","en",null,[["b","B","b.md","en",null,[["x","First x","x1.md","en",null]]]]],)"
      R"(["x","Second x","x2.md","en",null]]])");
  ASSERT_TRUE(index.ok()) << index.error().message();
  const DocSection* found = find_section(index->sections, "x");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->title, "First x");
  EXPECT_EQ(find_section(index->sections, "b")->path, "b.md");
  // Ids are compared with case, so "X" does not find "x".
  EXPECT_EQ(find_section(index->sections, "X"), nullptr);
}

TEST(LoadIndex, TrimsTheIndexPathAndFallsBackToTheDefaultWhenItIsUnsafe) {
  test::TestServer server;
  // The configured " //idx/main.json " is requested as idx/main.json below the language folder,
  // without its blanks and leading slashes. The language is normalised as well: "EN" asks for en,
  // and "zh" further down asks for zh-CN.
  server.on("/site/en/idx/main.json", {.body = R"({"sections":[["m","Main","m.md","en",null]]})"});
  server.on("/site/zh-CN/index.json",
            {.body = R"({"sections":[["d","默认","d.md","zh-CN",null]]})"});
  qo::testing::ScratchFolder cache;
  Runtime runtime{2, 4};
  RemoteBackoff backoff{platform::host_clock()};
  DocsContext context{.config = {.baseUrl = server.url("/site"),
                                 .indexPath = " //idx/main.json ",
                                 .cacheTtlSeconds = 3600},
                      .cache_root = cache.path(),
                      .http = *net::general_client_builder().build(test::trusting_environment(),
                                                                   *qo::platform::host_files()),
                      .runtime = runtime,
                      .backoff = backoff,
                      .files = platform::host_files(),
                      .clock = platform::host_clock()};
  const auto main = runtime.block_on(load_index(context, "EN"));
  ASSERT_TRUE(main.ok()) << main.error().message();
  EXPECT_EQ(main->sections[0].id, "m");
  EXPECT_EQ(main->source, DocSource::Remote);

  std::vector<std::string> warnings;
  const auto id = log::add_log_listener([&](const log::LogRecord& r) {
    if (r.level == 4) warnings.push_back(r.message);
  });
  // An empty path, one with a backslash and one with a ".." step are each refused. The load still
  // succeeds, from index.json.
  for (const std::string path : {"", "a\\b.json", "x/../index.json"}) {
    context.config.indexPath = path;
    const auto fallback = runtime.block_on(load_index(context, "zh"));
    ASSERT_TRUE(fallback.ok()) << fallback.error().message();
    EXPECT_EQ(fallback->sections[0].title, "默认") << path;
  }
  log::remove_log_listener(id);
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_THAT(warnings[0], HasSubstr("docs: invalid docs.indexPath in config, using `index.json`"));
}

TEST(LoadIndex, ACachedIndexThatDoesNotParseFailsWithoutTryingOtherSources) {
  qo::testing::ScratchFolder cache;
  cache.write("en/index.json", "{\"sections\": [");
  // The stamp is the current time, well within the 3600 seconds of cacheTtlSeconds, so the broken
  // copy counts as fresh and is the one that gets parsed.
  cache.write("en/index.json.stamp",
              std::to_string(unix_seconds(std::chrono::system_clock::now())));
  Runtime runtime{2, 4};
  RemoteBackoff backoff{platform::host_clock()};
  DocsContext context{
      .config = {.baseUrl = "https://127.0.0.1:1",
                 .indexPath = "index.json",
                 .cacheTtlSeconds = 3600},
      .cache_root = cache.path(),
      .http = *net::general_client_builder().build(net::HttpEnvironment(), *platform::host_files()),
      .runtime = runtime,
      .backoff = backoff,
      .files = platform::host_files(),
      .clock = platform::host_clock()};
  const auto index = runtime.block_on(load_index(context, "en"));
  ASSERT_FALSE(index.ok());
  // The code is that of the parse failure; an attempt at the remote address would have ended in a
  // connection error instead.
  EXPECT_EQ(index.error().code(), "serde");
}

}  // namespace
}  // namespace qo::docs
