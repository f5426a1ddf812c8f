#include "install/download.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/resource.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "core/ascii.h"
#include "install/install_fixture.h"
#include "machine/mirrors.h"
#include "platform/sha256.h"
#include "support/basic_login.h"
#include "support/patience.h"
#include "support/scratch_folder.h"

namespace qo::install {
namespace {

namespace fs = std::filesystem;
using testing::block;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

const std::string kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

std::string digest_of(std::string_view bytes) {
  platform::Sha256 digest;
  digest.update(bytes);
  return digest.hex_digest();
}

class DownloadFile : public ::testing::Test, public testing::InstallSandbox {
 protected:
  Result<DownloadResult> download(std::string url, std::string name,
                                  std::optional<std::string> expected = std::nullopt) {
    return block(rt, download_file(context(), DownloadRequest{.jobId = name,
                                                              .url = std::move(url),
                                                              .fileName = std::move(name),
                                                              .expectedSha256 = expected}));
  }

  std::vector<std::string> files() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(downloads_folder(), ec)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // The (downloaded, total) pairs of the progress events, total -1 when null.
  // The events of the download whose job id is `job`.
  std::vector<std::pair<uint64_t, int64_t>> progress(const std::string& job) const {
    std::vector<std::pair<uint64_t, int64_t>> seen;
    for (const auto& [name, payload] : events.events()) {
      EXPECT_EQ(name, kDownloadProgressEvent);
      if (payload["jobId"] != job) continue;
      seen.emplace_back(payload["downloaded"].get<uint64_t>(),
                        payload["total"].is_null() ? -1 : payload["total"].get<int64_t>());
    }
    return seen;
  }
};

TEST_F(DownloadFile, VerifiesTheDigestWhileStreamingAndNamesTheFileLast) {
  // Several of the writer's buffers and a part of one, each piece unlike the others: a piece
  // hashed or written out of order changes the digest or the file.
  std::string body(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < body.size(); ++i)
    body[i] = static_cast<char>((i * 131 + i / 4099) % 251);
  server.on("/node.msi", test::Reply{.body = body});
  auto result = download(server.url("/node.msi"), "  node.msi ",
                         " SHA256:" + to_upper_ascii(digest_of(body)) + " ");
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(result->path, (downloads_folder() / "node.msi").string());
  EXPECT_EQ(result->bytes, body.size());
  EXPECT_EQ(result->sha256, digest_of(body));
  EXPECT_EQ(result->verified, true);
  EXPECT_THAT(files(), ElementsAre("node.msi"));
  EXPECT_EQ(qo::testing::read_file(downloads_folder() / "node.msi"), body);
  const auto seen = progress("  node.msi ");
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front(), std::make_pair(uint64_t{0}, static_cast<int64_t>(body.size())));
  EXPECT_EQ(seen.back().first, body.size());
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i - 1].first, seen[i].first);
  EXPECT_TRUE(log.contains("downloaded " + result->path + " (" + std::to_string(body.size()) +
                           " bytes, verified: Some(true))"));
}

// Progress is spaced on the facilities' clock: with one that moves a second each time it is read,
// every piece of a body smaller than the byte step is reported as it arrives, besides the first
// and the last report.
TEST_F(DownloadFile, ProgressIsSpacedOnTheFacilitiesClock) {
  const std::string body(100 * 1024, 'p');
  server.on("/p.msi", test::Reply{.body = body});
  InstallContext ctx = context();
  auto clock = std::make_shared<platform::ManualClock>();
  clock->step_on_each_read(std::chrono::seconds(1));
  ctx.clock = clock;
  auto result = block(
      rt, download_file(ctx, DownloadRequest{
                                 .jobId = "p", .url = server.url("/p.msi"), .fileName = "p.msi"}));
  ASSERT_TRUE(result.ok()) << result.error().message();
  const auto seen = progress("p");
  const auto total = static_cast<int64_t>(body.size());
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front(), std::make_pair(uint64_t{0}, total));
  EXPECT_GT(seen[1].first, 0u);
  EXPECT_EQ(seen.back(), std::make_pair(uint64_t{body.size()}, total));
}

TEST_F(DownloadFile, AWrongDigestLeavesNothing) {
  server.on("/a.msi", test::Reply{.body = "abc"});
  auto result = download(server.url("/a.msi"), "a.msi", "Sha256:" + digest_of("abc"));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().code(), "hash_mismatch");
  EXPECT_EQ(result.error().expected(), "sha256:" + digest_of("abc"));
  EXPECT_EQ(result.error().actual(), digest_of("abc"));
  EXPECT_TRUE(files().empty());
}

TEST_F(DownloadFile, RefusesAnythingButHttpsBeforeSending) {
  plain.on("/a.msi", test::Reply{.body = "abc"});
  server.on("/moved", test::Reply{.status = 302, .headers = {{"Location", plain.url("/a.msi")}}});
  const std::string https_caps = "HTTPS://127.0.0.1:" + std::to_string(server.port()) + "/moved";
  for (const std::string& url : {plain.url("/a.msi"), https_caps}) {
    auto result = download(url, "a.msi");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().text(), "downloads must use https");
  }
  for (const std::string url : {"https://", "https:///a.msi", "https://:443/a.msi"}) {
    auto result = download(url, "a.msi");
    ASSERT_FALSE(result.ok()) << url;
    EXPECT_EQ(result.error().text(), "invalid download address: no host") << url;
  }
  // A control character the reader would send percent-encoded refuses the address.
  auto nul = download(server.url("/a.msi") + std::string(1, '\0') + "x", "a.msi");
  ASSERT_FALSE(nul.ok());
  EXPECT_EQ(nul.error().text(), "request.url must not contain control characters");
  auto redirected = download(server.url("/moved"), "a.msi");
  ASSERT_FALSE(redirected.ok());
  EXPECT_EQ(redirected.error().text(), "download was redirected to a non-https URL");
  EXPECT_TRUE(plain.requests().empty());
  EXPECT_TRUE(files().empty());
}

// An https address whose password a strict URI grammar refuses is downloaded from: the server
// receives the login a mirror probe of the same address sends, or, where the URL reader refuses
// the address, the download fails as the probe does, with nothing sent. A status error names the
// address with its password masked.
TEST_F(DownloadFile, AnHttpsAddressWithAnyLoginIsFetchedWithTheProbesLogin) {
  server.on("/files/a.msi", test::Reply{.body = "abc"});
  const std::string host = "@127.0.0.1:" + std::to_string(server.port());
  // One row at a time, so that a failing row hides none after it.
  const auto fetch = [&](const testing::AddressLogin& c) {
    SCOPED_TRACE(c.login.value_or("refused"));
    const std::string url = "https://" + c.userinfo + host + "/files/a.msi";
    const std::size_t sent = server.requests().size();
    const machine::MirrorProbe probe =
        block(rt, machine::probe_url(rt, *http, *platform::host_clock(), 30s, "probe", url));
    auto result = download(url, "a.msi");
    const auto requests = server.requests();
    if (!c.login) {
      EXPECT_FALSE(probe.reachable);
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().message(), AppError::network("unknown").message());
      EXPECT_EQ(requests.size(), sent);
      return;
    }
    ASSERT_TRUE(result.ok()) << result.error().message();
    EXPECT_EQ(result->sha256, digest_of("abc"));
    ASSERT_EQ(requests.size(), sent + 2);
    EXPECT_EQ(requests[sent].method, "HEAD");
    EXPECT_EQ(test::basic_login(requests[sent]), *c.login);
    EXPECT_EQ(test::basic_login(requests[sent + 1]), *c.login);

    auto missing = download("https://" + c.userinfo + host + "/files/gone.msi", "gone.msi");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().status(), 404);
    EXPECT_THAT(missing.error().url(), Not(HasSubstr("Secret123")));
  };
  for (const testing::AddressLogin& c : testing::address_logins("dluser")) fetch(c);
  EXPECT_FALSE(log.contains("Secret123"));

  // A login does not make plain HTTP a download's address.
  plain.on("/a.msi", test::Reply{.body = "abc"});
  auto result = download("http://dluser:p ss Secret123@" + plain.url("/a.msi").substr(7), "a.msi");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "downloads must use https");
  EXPECT_TRUE(plain.requests().empty());
}

constexpr char kNoHttp[] = "\x00\xff garbage not http\r\n\r\n";

// An answer that is no HTTP, or whose head is too large to take in, is a failed answer: no
// redirect happened, and the error says none did.
TEST_F(DownloadFile, AnAnswerThatIsNoHttpIsAFailedAnswerNotARedirect) {
  server.on("/garbage", test::Reply{.raw = std::string(kNoHttp, sizeof kNoHttp - 1)});
  server.on("/huge-head", test::Reply{.headers = {{"X-Big", std::string(4 << 20, 'a')}}});
  // Redirected to an https address that answers no HTTP: the redirect was followed, not refused.
  server.on("/hop", test::Reply{.status = 302, .headers = {{"Location", server.url("/garbage")}}});
  for (const std::string path : {"/garbage", "/huge-head", "/hop"}) {
    auto result = download(server.url(path), "a.msi");
    ASSERT_FALSE(result.ok()) << path;
    EXPECT_EQ(result.error().message(), "network error: request") << path;
  }
  EXPECT_TRUE(files().empty());
}

TEST_F(DownloadFile, FailedTransfersLeaveNoPartialFile) {
  server.on("/gone", test::Reply{.status = 404, .body = "not here"});
  server.on("/cut", test::Reply{.body = std::string(500000, 'c'), .cut_body_after = 1000});
  // No declared length: only the missing close notice tells the cut body from a whole one.
  server.on("/cut-unsized", test::Reply{.body = std::string(500000, 'u'),
                                        .cut_body_after = 300000,
                                        .undeclared_length = true});
  auto missing = download(server.url("/gone?token=secret"), "gone.msi");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().status(), 404);
  EXPECT_EQ(missing.error().url().find("secret"), std::string::npos);
  for (const char* path : {"/cut", "/cut-unsized"}) {
    auto cut = download(server.url(path), "cut.msi");
    ASSERT_FALSE(cut.ok()) << path;
    EXPECT_EQ(cut.error().code(), "network") << path;
    EXPECT_EQ(cut.error().text(), "body") << path;
  }
  EXPECT_TRUE(files().empty());
}

TEST_F(DownloadFile, ABodyWithoutALengthIsWholeWhenTheServerClosesWithItsNotice) {
  const std::string body(300000, 'w');
  server.on("/unsized", test::Reply{.body = body, .undeclared_length = true});
  auto result = download(server.url("/unsized"), "whole.msi");
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(result->bytes, body.size());
  EXPECT_EQ(qo::testing::read_file(downloads_folder() / "whole.msi"), body);
}

// The file is written beside the transfer; a write that fails there (here: past the file-size
// limit, which would otherwise end the program by its signal) still ends the download with the
// file system's error, and nothing is left.
TEST_F(DownloadFile, AWriteBeyondTheFileSizeLimitIsAnIoError) {
  server.on("/big.msi", test::Reply{.body = std::string(4u << 20, 'b')});
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit limited = before;
  limited.rlim_cur = 1u << 20;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  auto result = download(server.url("/big.msi"), "big.msi");
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().code(), "io");
  EXPECT_TRUE(files().empty());
}

// A partial file is always a new file of the download's own: a link under a partial file's name
// is never written through, and partial files that no download holds (left by one that was
// killed) go when the folder is next used; one that a running download holds stays.
TEST_F(DownloadFile, PartialFilesAreNewAndAbandonedOnesGo) {
  const fs::path home_file = root() / "precious.txt";
  write_file(home_file, "keep me");
  fs::create_directories(downloads_folder());
  fs::create_symlink(home_file, downloads_folder() / "a.msi.part");
  write_file(downloads_folder() / "a.msi.0123456789abcdef.part", "left by a killed download");
  write_file(downloads_folder() / "b.msi.fedcba9876543210.part", "a running download's");
  const int held = ::open((downloads_folder() / "b.msi.fedcba9876543210.part").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

  server.on("/a.msi", test::Reply{.body = "new body"});
  auto result = download(server.url("/a.msi"), "a.msi");
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(qo::testing::read_file(home_file), "keep me");
  EXPECT_THAT(files(), ElementsAre("a.msi", "b.msi.fedcba9876543210.part"));
  ::close(held);
}

TEST_F(DownloadFile, ChunkedAndEmptyBodies) {
  const std::string body(100000, 'z');
  server.on("/chunked", test::Reply{.body = body, .chunked = true, .chunk_size = 7000});
  auto chunked = download(server.url("/chunked"), "c.msi", "   ");
  ASSERT_TRUE(chunked.ok());
  EXPECT_EQ(chunked->verified, std::nullopt);
  for (const auto& [downloaded, total] : progress("c.msi")) EXPECT_EQ(total, -1);

  server.on("/empty", test::Reply{.body = ""});
  auto empty = download(server.url("/empty"), "e.msi");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->bytes, 0u);
  EXPECT_EQ(empty->sha256, kEmptyDigest);
  EXPECT_THAT(progress("e.msi"), ElementsAre(std::make_pair(uint64_t{0}, int64_t{0}),
                                             std::make_pair(uint64_t{0}, int64_t{0})));
}

TEST(FileName, ChecksInOrder) {
  struct Case {
    std::string name;
    std::string reason;  // empty: accepted
  };
  const std::vector<Case> cases{
      {std::string(200, 'n'), ""},
      {" " + std::string(199, 'n') + "\u00e9 ", ""},
      {std::string(201, 'n'), "too long"},
      {"   ", "empty"},
      {"a/b.msi", "path separators are not allowed"},
      {"a\\b.msi", "path separators are not allowed"},
      {"..", "relative components are not allowed"},
      {"a:b.msi", "forbidden characters"},
      {"a\u0085.msi", "forbidden characters"},
      {"a\x7f.msi", "forbidden characters"},
      {"what?.msi", "forbidden characters"},
      {"a.msi.part", "the name of a partial file"},
  };
  for (const Case& c : cases) {
    auto checked = check_file_name(c.name);
    if (c.reason.empty()) {
      EXPECT_TRUE(checked.ok()) << c.name;
    } else {
      ASSERT_FALSE(checked.ok()) << c.name;
      EXPECT_EQ(checked.error().text(), "invalid file name: " + c.reason) << c.name;
    }
  }
}

TEST_F(DownloadFile, OneNameDownloadsOnceAtATime) {
  // The first download's answer is held until the second has been turned away.
  std::atomic<bool> released{false};
  server.on("/slow", test::Reply{.body = std::string(40000, 's'),
                                 .release = [&released] { return released.load(); },
                                 .hold_limit = std::chrono::seconds(60)});
  auto first =
      std::async(std::launch::async, [&] { return download(server.url("/slow"), "s.msi"); });
  // Its request has arrived, so it holds the name.
  ASSERT_TRUE(server.wait_for_requests(1));
  ASSERT_EQ(server.requests().size(), 1u);
  auto second = download(server.url("/slow"), "S.MSI");
  released = true;
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().text(), "a download of this file is already running");
  ASSERT_TRUE(first.get().ok());
  EXPECT_THAT(files(), ElementsAre("s.msi"));
  EXPECT_TRUE(download(server.url("/slow"), "s.msi").ok());
}

// The user can stop a download that waits on a server: it answers at once, leaves no partial file,
// and the same name can be downloaded again.
TEST_F(DownloadFile, ACancelledDownloadStopsAndLeavesNothing) {
  server.on("/stalled", test::Reply{.body = std::string(100000, 's'),
                                    .chunked = true,
                                    .chunk_size = 1000,
                                    .chunk_delay = 60s});
  auto running =
      std::async(std::launch::async, [&] { return download(server.url("/stalled"), "s.msi"); });
  // The request reached the server, which then sends its head and nothing more.
  ASSERT_TRUE(server.wait_for_requests(1));
  ASSERT_EQ(server.requests().size(), 1u);
  ASSERT_TRUE(cancel_download(*downloads, "s.msi").ok());
  auto cancelled = running.get();
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error().text(), "download cancelled");
  EXPECT_TRUE(files().empty());
  EXPECT_EQ(cancel_download(*downloads, "s.msi").error().code(), "job_not_found");
  server.on("/stalled", test::Reply{.body = "again"});
  EXPECT_TRUE(download(server.url("/stalled"), "s.msi").ok());
}

// A download that waits for the network holds no blocking thread: with more downloads stalled
// than the blocking pool has threads, file work still runs while all of them wait.
TEST_F(DownloadFile, StalledDownloadsLeaveTheBlockingPoolFree) {
  // Shared with what may outlive a failed test: the held answers and the file work.
  const auto go = std::make_shared<std::atomic<bool>>(false);
  // Held until the test lets them go; beyond the test's own wait for the file work.
  server.on("/held", test::Reply{.body = "late",
                                 .release = [go] { return go->load(); },
                                 .hold_limit = 2 * qo::testing::kPatience});
  std::vector<std::future<Result<DownloadResult>>> stalled;
  for (int i = 0; i < 20; ++i) {
    const std::string name = "held" + std::to_string(i) + ".msi";
    stalled.push_back(
        std::async(std::launch::async, [&, name] { return download(server.url("/held"), name); }));
  }
  ASSERT_TRUE(server.wait_for_requests(stalled.size()));
  ASSERT_EQ(server.requests().size(), stalled.size());
  auto file_work = boost::asio::co_spawn(
      rt.executor(), run_blocking(rt, [go] { return !go->load(); }), boost::asio::use_future);
  const bool ran = file_work.wait_for(qo::testing::kPatience) == std::future_status::ready;
  *go = true;
  ASSERT_TRUE(ran) << "the file work waited for the stalled downloads";
  EXPECT_TRUE(file_work.get());
  for (auto& download : stalled) EXPECT_TRUE(download.get().ok());
}

}  // namespace
}  // namespace qo::install
