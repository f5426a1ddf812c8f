// One help text through the fresh cache, a loopback documentation site, the stale cache, the
// deploy-time folder and the built-in copy, with the back-off on a clock the test moves.
#include "docs/fetch.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "docs/doc_paths.h"
#include "support/https_server.h"
#include "support/scratch_folder.h"

namespace qo::docs {
namespace {

using namespace std::chrono_literals;
using qo::testing::read_file;
using qo::testing::ScratchFolder;
using ::testing::HasSubstr;

constexpr std::size_t kMiB = 1024 * 1024;
const std::string kIndex = R"({"sections":[["a","A","a.md","en",null]]})";

class DocsFetch : public ::testing::Test {
 protected:
  DocsFetch()
      : context{.config = {.baseUrl = server.url("/site"),
                           .indexPath = "index.json",
                           .cacheTtlSeconds = 3600},
                .cache_root = cache.path() / "docs",
                .http = *net::general_client_builder().build(test::trusting_environment(),
                                                             *qo::platform::host_files()),
                .runtime = runtime,
                .backoff = backoff,
                // The cache's real files: FIFOs, links and devices are the point of some tests.
                .files = platform::host_files(),
                .clock = clock} {}

  Result<FetchedDoc> fetch(const std::string& lang, const std::string& path,
                           DocKind kind = DocKind::Document) {
    return runtime.block_on(fetch_doc_text(context, lang, path, kind));
  }

  // Serves `body` at the site's path of `lang`/`path`.
  void serve(const std::string& lang, const std::string& path, test::Reply reply) {
    server.on("/site/" + lang + "/" + path, std::move(reply));
  }

  std::size_t requests_for(const std::string& path) const {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.target == "/site/" + path ? 1 : 0;
    return n;
  }

  std::filesystem::path cached(const std::string& lang, const std::string& path) const {
    return cache_file_path(*context.cache_root, lang, path);
  }

  test::TestServer server;
  ScratchFolder cache;
  Runtime runtime{2, 4};
  // Moved by the test only; its calendar time starts at the real one, as the stamps on disk do.
  std::shared_ptr<platform::ManualClock> clock =
      std::make_shared<platform::ManualClock>(std::chrono::system_clock::now());
  RemoteBackoff backoff{clock};
  DocsContext context;
};

// The cache holds the text as the program shows it: a page that quotes a secret of this machine
// (one the program learned, or one the patterns know) leaves it in no file.
TEST_F(DocsFetch, CachesTheSiteTextWithoutItsByteOrderMarkAndServesItWhileFresh) {
  context.secrets.own().add_password("Kx93mQ7wPa'Zr");
  serve("en", "guide/a.md",
        {.body = "\xEF\xBB\xBF\xEF\xBB\xBFHello, token=abcdefgh12345 Kx93mQ7wPa'Zr"});
  const auto first = fetch("en", "guide/a.md");
  ASSERT_TRUE(first.ok()) << first.error().message();
  EXPECT_EQ(first->source, DocSource::Remote);
  EXPECT_EQ(first->text, "\xEF\xBB\xBFHello, token=[REDACTED] [REDACTED]");
  EXPECT_EQ(read_file(cached("en", "guide/a.md")), first->text);
  const std::string stamp = read_file(stamp_path(cached("en", "guide/a.md")));
  EXPECT_THAT(stamp, ::testing::MatchesRegex("[0-9]+"));
  const auto request = server.requests().front();
  EXPECT_EQ(request.header("Accept"), "text/markdown, text/plain;q=0.9, */*;q=0.1");

  const auto second = fetch("en", "guide/a.md");
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->source, DocSource::Cache);
  EXPECT_EQ(second->fetchedAt.time_since_epoch().count(), std::stoll(stamp));
  EXPECT_EQ(requests_for("en/guide/a.md"), 1u);

  context.config.cacheTtlSeconds = 0;
  EXPECT_EQ(fetch("en", "guide/a.md")->source, DocSource::Remote);
  EXPECT_EQ(requests_for("en/guide/a.md"), 2u);
}

TEST_F(DocsFetch, ACacheThatCannotBeWrittenNeverFailsTheFetch) {
  cache.write("docs", "a file where the cache folder should be");
  serve("en", "a.md", {.body = "site"});
  const auto doc = fetch("en", "a.md");
  ASSERT_TRUE(doc.ok()) << doc.error().message();
  EXPECT_EQ(doc->source, DocSource::Remote);
  EXPECT_EQ(doc->text, "site");
}

// The cache is read only where it holds regular files within the site's limits: a FIFO (which
// would hold the fetch in its opening), a link to a device or an entry past the limit is no cache
// entry. Writing the site's text replaces a link in an entry's place and leaves what it named
// alone; a FIFO in the entry's place stays as it is.
TEST_F(DocsFetch, ACacheEntryThatIsNoRegularFileIsPassedOverAndNeverWrittenThrough) {
  const std::string fresh = std::to_string(unix_seconds(clock->wall_now()));
  const auto docs = cache.path() / "docs" / "en";
  std::filesystem::create_directories(docs);
  ASSERT_EQ(::mkfifo((docs / "fifo.md").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((cache.path() / "elsewhere").c_str(), 0600), 0);
  std::filesystem::create_symlink(cache.path() / "elsewhere", docs / "linked.md");
  // A device of the test's own (a copy of the zero device), never a system one: a write through
  // the link would replace it. Without the right to make one, a FIFO stands in.
  const auto device = cache.path() / "device";
  if (::mknod(device.c_str(), S_IFCHR | 0600, ::makedev(1, 5)) != 0) {
    ASSERT_EQ(::mkfifo(device.c_str(), 0600), 0);
  }
  const auto device_kind = std::filesystem::symlink_status(device).type();
  std::filesystem::create_symlink(device, docs / "zero.md");
  cache.write("docs/en/stamp.md", "cached");
  ASSERT_EQ(::mkfifo((docs / "stamp.md.stamp").c_str(), 0600), 0);
  std::filesystem::resize_file(cache.write("docs/en/large.md", ""), 2 * kMiB + 1);
  for (const char* name : {"fifo.md", "linked.md", "zero.md", "large.md"}) {
    cache.write("docs/en/" + std::string(name) + ".stamp", fresh);
  }

  for (const char* name : {"fifo.md", "linked.md", "zero.md", "stamp.md", "large.md"}) {
    serve("en", name, {.body = "site"});
    const auto doc = fetch("en", name);
    ASSERT_TRUE(doc.ok()) << name << ": " << doc.error().message();
    EXPECT_EQ(doc->source, DocSource::Remote) << name;
    EXPECT_EQ(doc->text, "site") << name;
  }
  EXPECT_EQ(std::filesystem::symlink_status(docs / "fifo.md").type(),
            std::filesystem::file_type::fifo);
  for (const char* name : {"linked.md", "zero.md"}) {
    EXPECT_FALSE(std::filesystem::is_symlink(docs / name)) << name;
    EXPECT_EQ(read_file(docs / name), "site") << name;
  }
  EXPECT_EQ(std::filesystem::symlink_status(cache.path() / "elsewhere").type(),
            std::filesystem::file_type::fifo);
  EXPECT_EQ(std::filesystem::symlink_status(device).type(), device_kind);
}

TEST_F(DocsFetch, ReadsStampsStrictlyAndTreatsUnusableOnesAsStale) {
  const auto now = unix_seconds(clock->wall_now());
  struct Case {
    std::string stamp;
    bool fresh;
  };
  const std::vector<Case> cases = {
      {" \t" + std::to_string(now - 10) + "\n", true},
      {"+" + std::to_string(now - 10), true},
      {std::to_string(now + 100000), true},  // in the future: age 0
      {std::to_string(now - 4000), false},   // older than the hour
      {"-1", false},
      {"+", false},
      {"soon", false},
      {"", false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string path = "s" + std::to_string(i) + ".md";
    serve("en", path, {.body = "site"});
    cache.write("docs/en/" + path, "cached");
    cache.write("docs/en/" + path + ".stamp", cases[i].stamp);
    const auto doc = fetch("en", path);
    ASSERT_TRUE(doc.ok()) << doc.error().message();
    EXPECT_EQ(doc->text, cases[i].fresh ? "cached" : "site") << cases[i].stamp;
    EXPECT_EQ(requests_for("en/" + path), cases[i].fresh ? 0u : 1u) << cases[i].stamp;
  }
  // A fresh stamp in the future is also the fetch time answered.
  cache.write("docs/en/future.md", "cached");
  cache.write("docs/en/future.md.stamp", std::to_string(now + 100000));
  EXPECT_EQ(fetch("en", "future.md")->fetchedAt.time_since_epoch().count(),
            static_cast<int64_t>(now + 100000));
}

TEST_F(DocsFetch, AcceptsOnlyTextContentTypesAndJsonForAnIndex) {
  struct Case {
    std::optional<std::string> type;
    bool document;
    bool index;
  };
  const std::vector<Case> cases = {
      {"Text/Markdown; charset=utf-8", true, true},
      {"text/plain", true, true},
      {"application/octet-stream", true, true},
      {"application/json", false, true},
      {"application/xml", false, false},
      {"", false, false},
      {"   ", false, false},
      {"text", false, false},
      {std::nullopt, true, true},
  };
  context.config.cacheTtlSeconds = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string path = "t" + std::to_string(i);
    test::Reply reply{.body = kIndex};
    if (cases[i].type) reply.headers.emplace_back("Content-Type", *cases[i].type);
    serve("en", path + ".md", reply);
    serve("xx", path + ".json", reply);  // no built-in index to fall back to
    const std::string label = cases[i].type.value_or("(none)");
    const auto document = fetch("en", path + ".md");
    EXPECT_EQ(document.ok(), cases[i].document) << label;
    const auto index = fetch("xx", path + ".json", DocKind::Index);
    EXPECT_EQ(index.ok(), cases[i].index) << label;
    if (!document.ok()) {
      EXPECT_THAT(document.error().message(), HasSubstr("docs: unexpected content-type `"));
    }
  }
  EXPECT_EQ(fetch("en", "t4.md").error().message(),
            "docs: unexpected content-type `application/xml`");
  EXPECT_TRUE(content_type_allowed(DocKind::Index, " APPLICATION/JSON ;x=y"));
  EXPECT_FALSE(backoff.active());
}

TEST_F(DocsFetch, LimitsTheSizeWhetherDeclaredOrStreamed) {
  struct Case {
    std::size_t bytes;
    bool chunked;
    DocKind kind;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {2 * kMiB, false, DocKind::Document, true},
      {2 * kMiB, true, DocKind::Document, true},
      {2 * kMiB + 1, false, DocKind::Document, false},
      {2 * kMiB + 1, true, DocKind::Document, false},
      {kMiB + 1, false, DocKind::Index, false},
      {kMiB + 1, true, DocKind::Index, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string path = "big" + std::to_string(i);
    serve("xx", path, {.body = std::string(cases[i].bytes, 'x'), .chunked = cases[i].chunked});
    const auto doc = fetch("xx", path, cases[i].kind);
    EXPECT_EQ(doc.ok(), cases[i].accepted) << i;
    if (!doc.ok()) {
      EXPECT_EQ(doc.error().message(), "docs: document exceeds size limit") << i;
      EXPECT_FALSE(std::filesystem::exists(cached("xx", path))) << i;
    }
  }
}

TEST_F(DocsFetch, RefusesBadTextsFromTheSiteAndFallsBackWithoutCachingThem) {
  serve("en", "bin.md", {.body = "\xff\xfe"});
  const auto binary = fetch("en", "bin.md");
  ASSERT_FALSE(binary.ok());
  EXPECT_EQ(binary.error().message(), "docs: document is not valid UTF-8");

  // A site index without "sections": refused and not cached; the built-in English index answers.
  serve("en", "index.json", {.headers = {{"Content-Type", "application/json"}}, .body = "{}"});
  const auto index = fetch("en", "index.json", DocKind::Index);
  ASSERT_TRUE(index.ok()) << index.error().message();
  EXPECT_EQ(index->source, DocSource::Bundled);
  EXPECT_THAT(index->text, HasSubstr(R"("id": "faq")"));
  EXPECT_FALSE(std::filesystem::exists(cached("en", "index.json")));
  EXPECT_EQ(server.requests().back().header("Accept"),
            "application/json, text/plain;q=0.9, */*;q=0.1");
  EXPECT_FALSE(backoff.active());
}

TEST_F(DocsFetch, NetworkFailuresStartTheBackoffAndOneSuccessClearsIt) {
  serve("en", "a.md", {.body = "fresh"});
  serve("zh-CN", "a.md", {.body = "新"});
  serve("en", "missing.md", {.status = 404});
  const auto missing = fetch("en", "missing.md");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind(), AppError::Kind::Http);
  EXPECT_EQ(missing.error().url(), server.url("/site/en/missing.md"));
  EXPECT_FALSE(backoff.active()) << "an error status is no network failure";

  const std::string site = context.config.baseUrl;
  context.config.baseUrl = "https://127.0.0.1:" + std::to_string(test::closed_port());
  const auto refused = fetch("en", "a.md");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "network error: connect");
  EXPECT_TRUE(backoff.active());

  // Within the minute nothing is asked, whatever the language or path.
  context.config.baseUrl = site;
  clock->advance(59s);
  const auto held = fetch("zh-CN", "a.md");
  ASSERT_FALSE(held.ok());
  EXPECT_EQ(held.error().message(), "network error: docs_remote_backoff");
  EXPECT_TRUE(server.requests().size() == 1u);

  clock->advance(1s);
  EXPECT_EQ(fetch("en", "a.md")->text, "fresh");
  EXPECT_FALSE(backoff.active());
  EXPECT_EQ(fetch("zh-CN", "a.md")->text, "新");
}

TEST_F(DocsFetch, AnHttpsSiteIsNeverRedirectedToPlainHttp) {
  test::TestServer plain(test::TestServer::Mode::Http);
  plain.on("/x.md", {.body = "plain"});
  serve("en", "x.md", {.status = 302, .headers = {{"Location", plain.url("/x.md")}}});
  const auto doc = fetch("en", "x.md");
  ASSERT_FALSE(doc.ok());
  EXPECT_EQ(doc.error().message(), "network error: unknown");
  EXPECT_TRUE(plain.requests().empty());
  EXPECT_TRUE(backoff.active());
}

TEST_F(DocsFetch, RefusesBadBaseUrlsAndPathsWithoutAsking) {
  for (const std::string base : {"ftp://docs.example.com", "HTTPS://docs.example.com", " "}) {
    context.config.baseUrl = base;
    const auto doc = fetch("en", "nothing.md");
    ASSERT_FALSE(doc.ok()) << base;
    EXPECT_EQ(doc.error().message(), "configuration error: docs.baseUrl is not an http(s) URL");
  }
  context.config.baseUrl = " " + server.url("/site") + "/// ";
  serve("en", "overview.md", {.body = "site"});
  EXPECT_EQ(fetch("en", "overview.md")->text, "site");

  // A text fetched as "index.json.stamp" would be cached as the index's stamp and set its age.
  for (const std::string path :
       {"../x.md", "/etc/passwd", "a\\b", "a//b", "c:x", "", "index.json.stamp", "faq.md.STAMP"}) {
    const auto doc = fetch("en", path);
    ASSERT_FALSE(doc.ok()) << path;
    EXPECT_EQ(doc.error().message(), "invalid input: invalid doc path");
  }
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_FALSE(backoff.active());
}

TEST_F(DocsFetch, FallsBackToStaleCacheThenDeployedFolderThenBuiltInCopy) {
  ScratchFolder deployed;
  context.deploy_dir = deployed.path();
  context.config.baseUrl = "https://127.0.0.1:" + std::to_string(test::closed_port());
  cache.write("docs/en/faq.md", "stale faq");  // no stamp: never fresh, still a fallback
  deployed.write("en/faq.md", "deployed faq");
  deployed.write("en/verify.md", "deployed verify");
  deployed.write("en/bad.md", "\xff");

  const auto stale = fetch("en", "faq.md");
  ASSERT_TRUE(stale.ok());
  EXPECT_EQ(stale->source, DocSource::Cache);
  EXPECT_EQ(stale->text, "stale faq");

  const auto deployed_doc = fetch("en", "verify.md");
  EXPECT_EQ(deployed_doc->source, DocSource::Bundled);
  EXPECT_EQ(deployed_doc->text, "deployed verify");

  const auto builtin = fetch("zh-CN", "verify.md");
  EXPECT_EQ(builtin->source, DocSource::Bundled);
  EXPECT_THAT(builtin->text, ::testing::StartsWith("# 生效与验证\n"));

  // Not UTF-8 in the deployed folder, no built-in row: the site's own error.
  const auto none = fetch("en", "bad.md");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(), "network error: docs_remote_backoff");

  // Any index path gives the language's built-in index.
  EXPECT_EQ(fetch("zh-CN", "other/idx.json", DocKind::Index)->source, DocSource::Bundled);
}

}  // namespace
}  // namespace qo::docs
