// Ending this process's own children by name, with real children and a clock the test moves.
#include "platform/child_process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "support/line_reader.h"
#include "support/patience.h"
#include "support/process_probe.h"
#include "support/scratch_folder.h"

namespace qo::platform {
namespace {

using namespace std::chrono_literals;

using qo::testing::kPatience;

// Each test's children, each with the lines it writes. Whatever a test leaves running (a test that
// failed half-way) is killed with its process group when the test ends.
class EndOwnChildrenTest : public ::testing::Test {
 protected:
  struct Started {
    ChildProcess child;
    int out = -1;
    qo::testing::LineReader lines{-1};
  };

  // A script of `interpreter` named `name`, which is the short name its process has.
  Started& start(const std::string& name, const std::string& body,
                 std::vector<std::string> args = {}, const std::string& interpreter = "/bin/sh") {
    args.insert(args.begin(), name);
    const auto program = scratch_.write(name, "#!" + interpreter + "\n" + body + "\n", 0755);
    auto child = spawn_child({.program = program, .args = std::move(args)});
    EXPECT_TRUE(child.ok()) << child.error().message();
    auto& started = started_.emplace_back(std::make_unique<Started>(Started{std::move(*child)}));
    started->out = started->child.take_stdout();
    started->lines = qo::testing::LineReader(started->out);
    return *started;
  }

  void TearDown() override {
    for (auto& started : started_) {
      // A child not yet collected still owns its number and its group's.
      if (started->child.pid() > 0 && !started->child.exit_collected()) {
        kill_process_tree(started->child.pid());
      }
      if (started->out >= 0) ::close(started->out);
    }
  }

  qo::testing::ScratchFolder scratch_;
  std::vector<std::unique_ptr<Started>> started_;
};

// Whether SIGTERM waits for the process `pid`: sent to a process that blocks it, it stays there,
// as the kernel's status of the process shows.
bool asked_to_end(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const unsigned long long term = 1ULL << (SIGTERM - 1);
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:")) {
      if (std::stoull(line.substr(line.find(':') + 1), nullptr, 16) & term) return true;
    }
  }
  return false;
}

// A clock the test moves, on which the ask to end takes time: the first read of its time that
// finds the child `pid` asked to end has moved it on by `ask_takes`. Time that passes once a child
// is asked counts to its patience, as on the host's clock.
class SlowAskClock final : public Clock {
 public:
  SlowAskClock(int pid, duration ask_takes) : pid_(pid), ask_takes_(ask_takes) {}

  time_point now() const override {
    {
      std::lock_guard lock(mutex_);
      if (!ask_seen_ && asked_to_end(pid_)) {
        moved_.advance(ask_takes_);
        ask_seen_ = true;
        reads_at_ask_ = moved_.reads() + 1;
        seen_.notify_all();
      }
    }
    return moved_.now();
  }
  wall_time wall_now() const override { return moved_.wall_now(); }
  Task<void> sleep_for(duration delay) const override { return moved_.sleep_for(delay); }

  ManualClock& moved() { return moved_; }

  // Waits (really) until a read has found the child asked; the reads of the time until then,
  // that one included; nothing when none came within the patience.
  std::optional<std::size_t> wait_for_the_ask() const {
    std::unique_lock lock(mutex_);
    if (!seen_.wait_for(lock, kPatience, [&] { return ask_seen_; })) return std::nullopt;
    return reads_at_ask_;
  }

 private:
  const int pid_;
  const duration ask_takes_;
  mutable ManualClock moved_;
  mutable std::mutex mutex_;
  mutable std::condition_variable seen_;
  mutable bool ask_seen_ = false;
  mutable std::size_t reads_at_ask_ = 0;
};

// `end_own_children` on a thread of its own, reading `clock`, waited for with a bound: when it has
// not returned by then (or the test ends before it does), `moved` (the clock's own time) is moved
// far on, so it ends and the test fails instead of hanging.
class Ending {
 public:
  Ending(std::string prefix, ManualClock& clock, Clock::duration patience)
      : Ending(std::move(prefix), clock, clock, patience) {}
  Ending(std::string prefix, const Clock& clock, ManualClock& moved, Clock::duration patience)
      : clock_(moved), ending_(std::async(std::launch::async, [&clock, prefix, patience] {
          return end_own_children(prefix, clock, patience);
        })) {}
  Ending(const Ending&) = delete;
  Ending& operator=(const Ending&) = delete;
  ~Ending() {
    if (ending_.valid()) clock_.advance(24h);
  }

  std::optional<EndedChildren> result() {
    if (ending_.wait_for(kPatience) == std::future_status::ready) return ending_.get();
    clock_.advance(24h);
    ending_.get();
    return std::nullopt;
  }

 private:
  ManualClock& clock_;
  std::future<EndedChildren> ending_;
};

TEST_F(EndOwnChildrenTest, ChildThatEndsWhenAskedIsEndedAndOthersAreLeftAlone) {
  // Each waits, under its own name, to open a pipe nobody writes to.
  const auto fifo = scratch_ / "never-written";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string waits = "echo ready; read line < \"$1\"";
  Started& asked = start("qo-obliging", waits, {fifo});
  Started& other = start("qo-bystander", waits, {fifo});
  ASSERT_EQ(asked.lines.next_line(kPatience), "ready");
  ASSERT_EQ(other.lines.next_line(kPatience), "ready");
  ManualClock clock;  // never moved: only the child's own end ends the wait

  const auto result = Ending("qo-obliging", clock, 2s).result();
  ASSERT_TRUE(result) << "the wait did not end with the child";
  const EndedChildren ended = *result;

  EXPECT_EQ(ended.ended, 1);
  EXPECT_EQ(ended.killed, 0);
  EXPECT_EQ(ended.left, 0);
  EXPECT_EQ(asked.child.poll_exit().code, 128 + SIGTERM);
  EXPECT_EQ(other.child.poll_exit().state, ExitState::Running);
}

TEST_F(EndOwnChildrenTest, ChildThatIgnoresTheAskIsKilledWithItsGroupOnceThePatienceIsOver) {
  // It blocks the ask to end, so the ask stays on it; what it started stays in its process group.
  Started& stubborn = start("qo-stubborn",
                            "use POSIX;\n"
                            "sigprocmask(SIG_BLOCK, POSIX::SigSet->new(SIGTERM)) or die;\n"
                            "$| = 1;\n"
                            "my $pid = fork() // die;\n"
                            "exec('sleep', '600') or die if $pid == 0;\n"
                            "print \"ready $pid\\n\";\n"
                            "sleep 600 while 1;",
                            {}, "/usr/bin/perl");
  const std::string ready = stubborn.lines.next_line(kPatience).value_or("");
  ASSERT_TRUE(ready.starts_with("ready ")) << "the child did not start: " << ready;
  const int grandchild = std::stoi(ready.substr(6));
  // The ask takes all the patience but a moment.
  SlowAskClock clock(stubborn.child.pid(), 2s - 1ms);

  Ending ending("qo-stubborn", clock, clock.moved(), 2s);
  const auto reads_at_ask = clock.wait_for_the_ask();
  ASSERT_TRUE(reads_at_ask) << "the child was never asked to end";
  // Short of its patience, the wait goes on: once the waiter has looked at the clock again, the
  // child runs.
  ASSERT_TRUE(clock.moved().wait_for_reads(*reads_at_ask + 1, kPatience))
      << "the waiter never looked at the clock again";
  EXPECT_EQ(stubborn.child.poll_exit().state, ExitState::Running);
  // Once its patience has passed on the clock, counted from before the ask, it gives up on the
  // ask and kills the child.
  clock.moved().advance(1ms);
  const auto result = ending.result();
  ASSERT_TRUE(result) << "the child was not ended once its patience had passed";
  const EndedChildren ended = *result;

  EXPECT_EQ(ended.ended, 0);
  EXPECT_EQ(ended.killed, 1);
  EXPECT_EQ(ended.left, 0);
  EXPECT_EQ(stubborn.child.poll_exit().code, 128 + SIGKILL);
  EXPECT_TRUE(qo::test::process_gone(grandchild));
}

}  // namespace
}  // namespace qo::platform
