// Ending this process's own children by name, with real children and a clock the test moves.
#include "platform/child_process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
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

  Started& start(const std::string& name, const std::string& body,
                 std::vector<std::string> args = {}) {
    args.insert(args.begin(), name);
    auto child = spawn_child({.program = scratch_.script(name, body), .args = std::move(args)});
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

// `end_own_children` on a thread of its own, waited for with a bound: when it has not returned by
// then (or the test ends before it does), the clock is moved far on, so it ends and the test fails
// instead of hanging.
class Ending {
 public:
  Ending(std::string prefix, ManualClock& clock, Clock::duration patience)
      : clock_(clock), ending_(std::async(std::launch::async, [&clock, prefix, patience] {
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
  // It stays when asked to end, and says so; what it started stays in its process group.
  Started& stubborn = start("qo-stubborn",
                            "trap 'echo asked' TERM\n"
                            "sleep 600 &\n"
                            "echo \"ready $!\"\n"
                            "while :; do wait; done\n");
  const std::string ready = stubborn.lines.next_line(kPatience).value_or("");
  ASSERT_TRUE(ready.starts_with("ready ")) << "the child did not start: " << ready;
  const int grandchild = std::stoi(ready.substr(6));
  ManualClock clock;

  Ending ending("qo-stubborn", clock, 2s);
  // The clock is moved only once the waiter looks at it after the ask: it waits then.
  const auto wait_on_the_clock = [&] { return clock.wait_for_reads(clock.reads() + 1, kPatience); };
  ASSERT_EQ(stubborn.lines.next_line(kPatience), "asked");
  ASSERT_TRUE(wait_on_the_clock()) << "the waiter never looked at the clock after the ask";
  // Short of its patience, the wait goes on: once the waiter has seen that time, the child runs.
  clock.advance(2s - 1ms);
  ASSERT_TRUE(wait_on_the_clock()) << "the waiter never looked at the clock again";
  EXPECT_EQ(stubborn.child.poll_exit().state, ExitState::Running);
  // Once its patience has passed on the clock, it gives up on the ask and kills the child.
  clock.advance(1ms);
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
