// The help commands through the headless driver: one process per run, so the back-off lasts
// across its requests, and the cache on disk lasts across runs. Requests are sent one at a time
// through a pipe, each after the answer of the one before.
#include <poll.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/json_record.h"
#include "platform/child_process.h"
#include "support/basic_login.h"
#include "support/https_server.h"
#include "support/scratch_folder.h"

namespace qo::app {
namespace {

using namespace std::chrono_literals;
using qo::testing::read_file;
using qo::testing::ScratchFolder;
using ::testing::HasSubstr;

std::filesystem::path driver_program() {
  const char* dir = std::getenv("QO_TEST_BIN_DIR");
  return (dir != nullptr ? std::filesystem::path(dir) : std::filesystem::path(QO_TEST_BIN_DIR)) /
         "quorvalent-invoke";
}

// A temporary home whose driver runs share the documents cache.
class Home {
 public:
  void set_docs(const std::string& base, uint64_t ttl) {
    root.write(
        ".config/com.quorvalent.onboarding/app-config.json",
        json::dump(
            {{"docs",
              {{"baseUrl", base}, {"indexPath", "/index.json"}, {"cacheTtlSeconds", ttl}}}}));
  }
  std::filesystem::path cached(const std::string& relative) const {
    return root.path() / ".cache/com.quorvalent.onboarding/docs" / relative;
  }
  ScratchFolder root;
};

// One running driver, fed one request at a time.
class Driver {
 public:
  explicit Driver(const Home& home, std::vector<std::string> extra_env = {}) : home_(home) {
    const auto fifo = home.root.path() / "in.fifo";
    std::filesystem::remove(fifo);
    ::mkfifo(fifo.c_str(), 0600);
    std::filesystem::remove(out_file());
    platform::ChildSpec spec;
    spec.program = "/bin/sh";
    spec.args = {"sh", "-c", "exec \"$0\" < in.fifo > out.jsonl 2> err.txt",
                 driver_program().string()};
    spec.cwd = home.root.path();
    std::vector<std::string> env = {
        "HOME=" + home.root.path().string(),
        "XDG_CONFIG_HOME=" + (home.root.path() / ".config").string(),
        "XDG_CACHE_HOME=" + (home.root.path() / ".cache").string(),
        "QO_REGISTRY_FILE=" + (home.root.path() / "registry.json").string(),
        "QO_EXTRA_CA_FILE=" + qo::test::test_ca_file(),
        "PATH=/usr/bin:/bin",
        "LANG=C",
    };
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    spec.environment = env;
    spec.output = platform::ChildOutput::Null;
    auto child = platform::spawn_child(spec);
    if (!child.ok()) {
      ADD_FAILURE() << child.error().message();
      return;
    }
    child_.emplace(std::move(*child));
    in_.open(fifo);
  }

  ~Driver() {
    in_.close();
    if (!child_) return;
    pollfd watch{child_->exit_fd(), POLLIN, 0};
    if (::poll(&watch, 1, 30000) != 1) ADD_FAILURE() << "the driver did not end";
    child_->poll_exit();
  }

  // Sends one request and waits for its answer line.
  json::Value call(const std::string& cmd, const json::Value& args) {
    const int id = ++sequence_;
    in_ << json::dump({{"id", id}, {"cmd", cmd}, {"args", args}}) << "\n" << std::flush;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      std::istringstream out(read_file(out_file()));
      for (std::string line; std::getline(out, line);) {
        auto parsed = json::parse(line);
        if (parsed.ok() && parsed->contains("id") && (*parsed)["id"] == id) return *parsed;
      }
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << cmd << " never answered; stderr: " << read_file(home_.root.path() / "err.txt");
    return nullptr;
  }
  json::Value page(const std::string& id, const std::string& lang = "en") {
    return call("fetch_doc_page", {{"id", id}, {"lang", lang}});
  }

 private:
  std::filesystem::path out_file() const { return home_.root.path() / "out.jsonl"; }

  const Home& home_;
  std::optional<platform::ChildProcess> child_;
  std::ofstream in_;
  int sequence_ = 0;
};

std::size_t count_targets(const qo::test::TestServer& server, const std::string& target) {
  std::size_t n = 0;
  for (const auto& r : server.requests()) n += r.target == target ? 1 : 0;
  return n;
}

TEST(DocsDriver, FetchesFromTheSiteThenTheCacheAndBacksOffAfterANetworkFailure) {
  qo::test::TestServer site;
  qo::test::TestServer plain(qo::test::TestServer::Mode::Http);
  plain.on("/moved.md", {.body = "# plain\n"});
  site.on(
      "/docs/en/index.json",
      {.headers = {{"Content-Type", "application/json"}},
       .body = R"({"sections":[["overview","Overview","overview.md","en","welcome"],)"
               R"(["gone","Gone","gone.md","en",null],["moved","Moved","moved.md","en",null]]})"});
  site.on("/docs/en/overview.md", {.headers = {{"Content-Type", "text/markdown; charset=utf-8"}},
                                   .body = "\xEF\xBB\xBF# Site overview\n"});
  site.on("/docs/zh-CN/index.json",
          {.headers = {{"Content-Type", "application/json"}}, .body = R"({"other": []})"});
  site.on("/docs/en/moved.md", {.status = 302, .headers = {{"Location", plain.url("/moved.md")}}});

  Home home;
  home.set_docs(site.url("/docs/"), 3600);
  {
    Driver driver(home);
    const json::Value first = driver.page("overview");
    ASSERT_EQ(first["ok"], true) << json::dump(first);
    EXPECT_EQ(first["value"]["source"], "remote");
    EXPECT_EQ(first["value"]["title"], "Overview");
    EXPECT_EQ(first["value"]["markdown"], "# Site overview\n");
    EXPECT_EQ(read_file(home.cached("en/overview.md")), "# Site overview\n");
    EXPECT_THAT(read_file(home.cached("en/overview.md.stamp")), ::testing::MatchesRegex("[0-9]+"));

    const json::Value second = driver.page("overview");
    EXPECT_EQ(second["value"]["source"], "cache");
    EXPECT_EQ(count_targets(site, "/docs/en/index.json"), 1u);
    EXPECT_EQ(count_targets(site, "/docs/en/overview.md"), 1u);

    // An error status starts no back-off: the next document is still asked for.
    const json::Value gone = driver.page("gone");
    EXPECT_EQ(gone["error"]["code"], "http");
    EXPECT_EQ(gone["error"]["params"]["status"], "404");
    EXPECT_EQ(gone["error"]["params"]["url"], site.url("/docs/en/gone.md"));

    // A site index without "sections" is refused and not cached: the built-in one answers.
    const json::Value zh = driver.call("fetch_docs_index", {{"lang", "zh"}});
    EXPECT_EQ(zh["value"]["source"], "bundled");
    EXPECT_EQ(zh["value"]["sections"][0]["title"], "欢迎与总览");
    EXPECT_EQ(count_targets(site, "/docs/zh-CN/index.json"), 1u);
    EXPECT_FALSE(std::filesystem::exists(home.cached("zh-CN/index.json")));

    // A redirect from the https site to plain http reaches nothing there.
    const json::Value moved = driver.page("moved");
    EXPECT_EQ(moved["error"]["message"], "network error: unknown");
    EXPECT_TRUE(plain.requests().empty());
    EXPECT_EQ(count_targets(site, "/docs/en/moved.md"), 1u);
  }

  // Another run: every copy stale, the site unreachable through the proxy.
  qo::test::TestProxy proxy;
  home.set_docs("https://127.0.0.1:" + std::to_string(qo::test::closed_port()) + "/docs", 0);
  {
    Driver driver(home, {"HTTPS_PROXY=" + proxy.url()});
    const json::Value page = driver.page("overview");
    ASSERT_EQ(page["ok"], true) << json::dump(page);
    EXPECT_EQ(page["value"]["source"], "cache");
    EXPECT_EQ(page["value"]["markdown"], "# Site overview\n");
    // The index was asked for once; the document and the next request were held back.
    EXPECT_EQ(proxy.requests().size(), 1u);
    const json::Value again = driver.call("fetch_docs_index", {{"lang", "en"}});
    EXPECT_EQ(again["value"]["source"], "cache");
    EXPECT_EQ(proxy.requests().size(), 1u);
  }
}

// A site behind a login is sent it in an "Authorization: Basic" header. A site that echoes the
// header, in its index's titles and in a page, shows it masked in the answers and in the cache.
TEST(DocsDriver, ASiteThatEchoesItsLoginShowsItMaskedInTheAnswersAndTheCache) {
  qo::test::TestServer site;
  const auto sent = [](const qo::test::RecordedRequest& request) {
    return request.header("Authorization").value_or("none");
  };
  site.on("/docs/en/index.json", [sent](const qo::test::RecordedRequest& request) {
    return qo::test::Reply{.headers = {{"Content-Type", "application/json"}},
                           .body = R"({"sections":[["overview",")" + sent(request) +
                                   R"(","overview.md","en","welcome"]]})"};
  });
  site.on("/docs/en/overview.md", [sent](const qo::test::RecordedRequest& request) {
    return qo::test::Reply{.headers = {{"Content-Type", "text/markdown"}},
                           .body = "# Overview\n\nYou sent " + sent(request) + ".\n"};
  });
  const std::string login = "reader:d0c&Pw!9";
  const std::string credentials = qo::test::base64_of(login);

  Home home;
  home.set_docs("https://reader:d0c%26Pw!9@127.0.0.1:" + std::to_string(site.port()) + "/docs/",
                3600);
  Driver driver(home);
  const json::Value index = driver.call("fetch_docs_index", {{"lang", "en"}});
  ASSERT_EQ(index["value"]["source"], "remote") << json::dump(index);
  EXPECT_EQ(index["value"]["sections"][0]["title"], "Basic [REDACTED]");
  const json::Value page = driver.page("overview");
  ASSERT_EQ(page["value"]["source"], "remote") << json::dump(page);
  EXPECT_EQ(page["value"]["markdown"], "# Overview\n\nYou sent Basic [REDACTED].\n");
  for (const std::string& shown :
       {json::dump(index), json::dump(page), read_file(home.cached("en/index.json")),
        read_file(home.cached("en/overview.md"))}) {
    EXPECT_THAT(shown, ::testing::Not(HasSubstr(credentials.substr(0, 12)))) << shown;
  }
  ASSERT_FALSE(site.requests().empty());
  for (const auto& request : site.requests()) {
    EXPECT_EQ(qo::test::basic_login(request), login) << request.target;
  }
}

}  // namespace
}  // namespace qo::app
