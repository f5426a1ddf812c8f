#include "core/logging.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/details/os.h>
#include <spdlog/spdlog.h>

#include "platform/log_file.h"
#include "secrets/redact.h"
#include "support/scratch_folder.h"
#include "support/signal_fifo.h"

namespace qo::log {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

using qo::testing::read_file;
using qo::testing::write_file;

// The length of the file line for `message` logged at Info under `target`.
std::size_t info_line_size(std::string_view target, std::string_view message) {
  return std::string_view("[2026-03-01][09:15:02]").size() + target.size() + 2 +
         std::string_view("[INFO] ").size() + message.size() +
         std::string_view(spdlog::details::os::default_eol).size();
}

class LoggingTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (ListenerId id : listener_ids_) remove_log_listener(id);
    reset_logging();
  }

  std::vector<LogRecord>& capture() {
    listener_ids_.push_back(
        add_log_listener([this](const LogRecord& r) { records_.push_back(r); }));
    return records_;
  }

  // The patterns as the program's base mask, as the window and the driver start logging.
  LogOptions options(bool to_stdout = false) const {
    return {.log_dir = dir_,
            .open_file = &platform::open_log_file,
            .to_stdout = to_stdout,
            .base_mask = [](std::string_view message) { return redact(message); }};
  }
  void init_file_only() { ASSERT_TRUE(init_logging(options()).ok()); }

  qo::testing::ScratchFolder scratch_;
  fs::path root_ = scratch_.path();
  fs::path dir_ = root_ / "com.quorvalent.onboarding" / "logs";
  fs::path file_ = dir_ / std::string(kLogFileName);
  std::vector<ListenerId> listener_ids_;
  std::vector<LogRecord> records_;
};

// The time is the record's own, written in UTC (the driver's tests run it in a zone far from UTC).
TEST_F(LoggingTest, LineIsUtcTimeTargetLevelAndMessage) {
  init_file_only();
  using namespace std::chrono;
  const auto at = sys_days{year{2026} / 3 / 1} + hours{9} + minutes{15} + seconds{2};
  get(kApp)->log(at, {}, spdlog::level::info, "quorvalent-onboarding 0.1.0 started");

  EXPECT_EQ(read_file(file_), std::string("[2026-03-01][09:15:02][quorvalent_onboarding_lib][INFO] "
                                          "quorvalent-onboarding 0.1.0 started") +
                                  spdlog::details::os::default_eol);
}

TEST_F(LoggingTest, InfoAndAboveWithCapitalLevelWords) {
  init_file_only();
  auto& records = capture();
  auto net = get(kNet);
  EXPECT_EQ(net, get(kNet));
  net->debug("not written");
  net->info("probe {} ok", 1);
  net->warn("slow");
  net->error("down");
  net->critical("worse");

  const std::regex line(
      R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[quorvalent_onboarding_lib::net\]\[([A-Z]+)\] (.*))");
  std::istringstream lines(read_file(file_));
  std::vector<std::string> seen;
  for (std::string l; std::getline(lines, l);) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, line)) << l;
    seen.push_back(m[1].str() + " " + m[2].str());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"INFO probe 1 ok", "WARN slow", "ERROR down",
                                            "ERROR worse"}));

  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].message, "probe 1 ok");
  EXPECT_EQ(records[0].level, 3);
  EXPECT_EQ(records[1].level, 4);
  EXPECT_EQ(records[2].level, 5);
}

TEST_F(LoggingTest, SecretsAreMaskedOnEveryTarget) {
  ASSERT_TRUE(init_logging(options(true)).ok());
  auto& records = capture();

  ::testing::internal::CaptureStdout();
  get(kInstall)->info("sending Authorization: Bearer abcdefghijklmnop to https://me:pw1234@host/x");
  get(kConfig)->warn("key {}", "sk-abcdefgh12345");
  spdlog::info("token=hunter2hunter2");  // spdlog's default logger takes the same way
  const std::string out = ::testing::internal::GetCapturedStdout();

  const std::string file = read_file(file_);
  ASSERT_EQ(records.size(), 3u);
  const std::string page =
      records[0].message + "\n" + records[1].message + "\n" + records[2].message;
  for (const std::string& target : {file, out, page}) {
    EXPECT_THAT(target, Not(HasSubstr("abcdefghijklmnop")));
    EXPECT_THAT(target, Not(HasSubstr("pw1234")));
    EXPECT_THAT(target, Not(HasSubstr("sk-abcdefgh")));
    EXPECT_THAT(target, Not(HasSubstr("hunter2")));
    EXPECT_THAT(target,
                HasSubstr("sending Authorization: [REDACTED] to https://[REDACTED]@host/x"));
    EXPECT_THAT(target, HasSubstr("key [REDACTED]"));
    EXPECT_THAT(target, HasSubstr("token=[REDACTED]"));
  }
  EXPECT_THAT(file, HasSubstr("[quorvalent_onboarding_lib][INFO] token=[REDACTED]"));
  EXPECT_EQ(out, file);
}

// The application's mask (the secrets it has learned) replaces the base mask (the patterns) on
// every target while it is set: a secret no pattern finds is masked whole before the record is cut
// to its bound. Before it is set, and after it is gone, the patterns alone mask; once logging is
// reset, nothing does.
TEST_F(LoggingTest, TheApplicationsMaskMasksEveryRecordWhileItIsSet) {
  init_file_only();
  auto& records = capture();
  const std::string secret = "abcd efghijklmnop";
  auto mask_secret = [&secret](std::string_view message) {
    std::string text(message);
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret)) {
      text.replace(at, secret.size(), "[REDACTED]");
    }
    return text;
  };
  // Cut past the secret's start: a mask applied after the cut would find no whole secret.
  const std::string long_record = std::string(kMaxRecordChars - 5, '.') + secret;

  get(kNet)->warn("before: {}", secret);
  {
    ScopedRecordMask mask(mask_secret);
    get(kNet)->warn("proxy 'http://u:{}@127.0.0.1:9' refused", secret);
    get(kNet)->warn("{}", long_record);
  }
  get(kNet)->warn("after: {} token=hunter2hunter2", secret);

  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].message, "before: " + secret);
  EXPECT_EQ(records[1].message, "proxy 'http://u:[REDACTED]@127.0.0.1:9' refused");
  EXPECT_EQ(records[2].message, std::string(kMaxRecordChars - 5, '.') + "[REDA\u2026");
  EXPECT_EQ(records[3].message, "after: " + secret + " token=[REDACTED]");
  const std::string file = read_file(file_);
  EXPECT_THAT(file, HasSubstr("proxy 'http://u:[REDACTED]@127.0.0.1:9' refused"));
  EXPECT_THAT(file, Not(HasSubstr("u:" + secret)));
  EXPECT_THAT(file, Not(HasSubstr("." + secret.substr(0, 4))));
}

struct RotationCase {
  const char* name;
  std::uint64_t prefill;
  std::uint64_t size_after_start;
  bool first_line_appended;
};

TEST_F(LoggingTest, KeepsOneFileOfAtMostTwoMebibytes) {
  const std::string message = "rotation probe";
  const std::uint64_t line = info_line_size(kApp, message);
  const std::vector<RotationCase> cases = {
      {"small file is appended to", 100, 100, true},
      {"2 MiB minus one byte is kept, the first write replaces it", kMaxLogFileBytes - 1,
       kMaxLogFileBytes - 1, false},
      {"a write may fill the file to exactly 2 MiB", kMaxLogFileBytes - line,
       kMaxLogFileBytes - line, true},
      {"exactly 2 MiB is replaced at start", kMaxLogFileBytes, 0, true},
      {"more than 2 MiB is replaced at start", kMaxLogFileBytes + 5000, 0, true},
  };
  for (const RotationCase& c : cases) {
    SCOPED_TRACE(c.name);
    reset_logging();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const std::string old(c.prefill, 'x');
    write_file(file_, old);

    init_file_only();
    EXPECT_EQ(fs::file_size(file_), c.size_after_start);
    get(kApp)->info(message);
    const std::string content = read_file(file_);
    const std::uint64_t kept = c.first_line_appended ? c.size_after_start : 0;
    EXPECT_EQ(content.size(), kept + line);
    EXPECT_EQ(content.find_first_not_of('x'), kept);
    EXPECT_LE(content.size(), kMaxLogFileBytes);
    // No older file remains beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  }

  // A file that a write filled to exactly 2 MiB is begun afresh by the next write.
  reset_logging();
  write_file(file_, std::string(kMaxLogFileBytes - line, 'x'));
  init_file_only();
  get(kApp)->info(message);
  ASSERT_EQ(fs::file_size(file_), kMaxLogFileBytes);
  get(kApp)->info(message);
  EXPECT_EQ(fs::file_size(file_), line);
}

TEST_F(LoggingTest, ConcurrentRecordsStayWholeLinesAcrossRotation) {
  init_file_only();
  const std::string filler(1000, 'z');
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&filler, t] {
      auto logger = get(t % 2 ? kInstallNode : kInstallCcSwitch);
      for (int i = 0; i < 700; ++i) logger->info("{} {}", i, filler);
    });
  }
  for (auto& t : threads) t.join();

  const std::string content = read_file(file_);
  EXPECT_LE(content.size(), kMaxLogFileBytes);
  const std::regex line(
      R"(\[[-0-9]{10}\]\[[:0-9]{8}\]\[quorvalent_onboarding_lib::install::(node|cc_switch)\]\[INFO\] \d+ z{1000})");
  std::istringstream lines(content);
  int count = 0;
  for (std::string l; std::getline(lines, l); ++count)
    ASSERT_TRUE(std::regex_match(l, line)) << count;
  EXPECT_GT(count, 0);
}

TEST_F(LoggingTest, LoggersWorkBeforeInit) {
  auto& records = capture();
  auto logger = get("quorvalent_onboarding_lib::checks::node");
  ::testing::internal::CaptureStdout();
  logger->info("node found");
  logger->debug("hidden");
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, HasSubstr("[quorvalent_onboarding_lib::checks::node][INFO] node found"));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].message, "node found");
}

TEST_F(LoggingTest, UnusableLogFolderIsTolerated) {
  // The folder's place is taken by a regular file.
  fs::create_directories(dir_.parent_path());
  write_file(dir_, "not a folder");
  auto& records = capture();
  const Result<void> init = init_logging(options());
  ASSERT_FALSE(init.ok());
  EXPECT_EQ(init.error().kind(), AppError::Kind::Io);
  get(kDocs)->info("still logged");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].message, "still logged");
}

TEST_F(LoggingTest, VanishedLogFolderIsTolerated) {
  init_file_only();
  auto& records = capture();
  get(kApp)->info("before");
  fs::remove_all(root_);
  const std::string filler(1000, 'y');
  for (int i = 0; i < 2200; ++i) get(kApp)->info(filler);
  EXPECT_EQ(records.size(), 2201u);
  // Once the file is begun afresh it comes back in a new folder.
  EXPECT_TRUE(fs::exists(file_));
  EXPECT_LE(fs::file_size(file_), kMaxLogFileBytes);
}

// Something other than a regular file holds the log file's name: opening it neither waits nor
// follows a link (nor creates a dangling link's target), and the log goes to the file beside it,
// which standard error names once, with the reason.
TEST_F(LoggingTest, LogGoesBesideWhatIsNoRegularFile) {
  const fs::path beside = dir_ / std::string(kLogFileBesideName);
  const fs::path target = root_ / "target.log";
  // A FIFO that is being read: a log that followed a link to it would not wait but write into it.
  qo::testing::SignalFifo read_fifo(root_ / "read.fifo");
  const auto link_to = [this](const fs::path& to) {
    return [this, to] { fs::create_symlink(to, file_); };
  };
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"a FIFO without a reader", [this] { ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0); },
       "a FIFO, not a regular file"},
      {"a dangling link", link_to(target), "a link, not a regular file"},
      {"a link to a FIFO that is read", link_to(read_fifo.path()), "a link, not a regular file"},
      {"a link to a device", link_to("/dev/null"), "a link, not a regular file"},
      {"a folder", [this] { fs::create_directory(file_); }, "a folder, not a regular file"},
  };
  const std::string message = "beside probe";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_logging();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    c.make();
    const fs::file_type made = fs::symlink_status(file_).type();
    // Full but for a byte: the first record begins it afresh, which opens the files once more.
    write_file(beside, std::string(kMaxLogFileBytes - 1, 'x'));

    ::testing::internal::CaptureStderr();
    const Result<void> init = init_logging(options());
    get(kApp)->info(message);
    get(kApp)->info(message);
    const std::string said = ::testing::internal::GetCapturedStderr();

    EXPECT_TRUE(init.ok()) << init.error().message();
    EXPECT_EQ(said, "the log file " + file_.string() + " cannot be used (" + c.reason +
                        "); logging to " + beside.string() + " instead\n");
    EXPECT_EQ(read_file(beside).size(), 2 * info_line_size(kApp, message));
    EXPECT_EQ(fs::symlink_status(file_).type(), made);
    EXPECT_FALSE(fs::exists(target));
  }

  // When the file beside is no regular file either, the file target is off, and says why.
  reset_logging();
  fs::remove_all(dir_);
  fs::create_directories(dir_);
  ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0);
  fs::create_symlink(target, beside);
  auto& records = capture();
  const Result<void> init = init_logging(options());
  ASSERT_FALSE(init.ok());
  EXPECT_EQ(init.error().message(), "io error: cannot open the log file " + file_.string() +
                                        ": a FIFO, not a regular file");
  get(kApp)->info("still logged");
  EXPECT_EQ(records.size(), 1u);
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(LoggingTest, FaultyListenersDoNotStopTheOthers) {
  int calls = 0;
  listener_ids_.push_back(
      add_log_listener([](const LogRecord&) { throw std::runtime_error("boom"); }));
  listener_ids_.push_back(add_log_listener([&calls](const LogRecord& r) {
    ++calls;
    get(kTelemetry)->info("echo of {}", r.message);  // must not come back here
  }));
  auto& records = capture();
  ::testing::internal::CaptureStdout();
  get(kTelemetry)->info("queued");
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(calls, 1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].message, "queued");
}

}  // namespace
}  // namespace qo::log
