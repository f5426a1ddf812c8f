// Ending this process's own children by name, with real children and a clock the test moves.
#include "platform/child_process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "support/process_probe.h"
#include "support/scratch_folder.h"

namespace qo::platform {
namespace {

using namespace std::chrono_literals;

// One line of the child's output, without its end; empty once the output has ended.
std::string read_line(int fd) {
  std::string line;
  char c = 0;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

struct Started {
  ChildProcess child;
  int out = -1;
};

Started start(const qo::testing::ScratchFolder& scratch, const std::string& name,
              const std::string& body, std::vector<std::string> args = {}) {
  args.insert(args.begin(), name);
  auto child = spawn_child({.program = scratch.script(name, body), .args = std::move(args)});
  EXPECT_TRUE(child.ok()) << child.error().message();
  Started started{std::move(*child)};
  started.out = started.child.take_stdout();
  return started;
}

TEST(EndOwnChildren, ChildThatEndsWhenAskedIsEndedAndOthersAreLeftAlone) {
  qo::testing::ScratchFolder scratch;
  // Each waits, under its own name, to open a pipe nobody writes to.
  const auto fifo = scratch / "never-written";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string waits = "echo ready; read line < \"$1\"";
  Started asked = start(scratch, "qo-obliging", waits, {fifo});
  Started other = start(scratch, "qo-bystander", waits, {fifo});
  ASSERT_EQ(read_line(asked.out), "ready");
  ASSERT_EQ(read_line(other.out), "ready");
  ManualClock clock;  // never moved: only the child's own end ends the wait

  const EndedChildren ended = end_own_children("qo-obliging", clock, 2s);

  EXPECT_EQ(ended.ended, 1);
  EXPECT_EQ(ended.killed, 0);
  EXPECT_EQ(ended.left, 0);
  EXPECT_EQ(asked.child.poll_exit().code, 128 + SIGTERM);
  EXPECT_EQ(other.child.poll_exit().state, ExitState::Running);
  ::close(asked.out);
  ::close(other.out);
}

TEST(EndOwnChildren, ChildThatIgnoresTheAskIsKilledWithItsGroupOnceThePatienceIsOver) {
  qo::testing::ScratchFolder scratch;
  // It stays when asked to end, and says so; what it started stays in its process group.
  Started stubborn = start(scratch, "qo-stubborn",
                           "trap 'echo asked' TERM\n"
                           "sleep 600 &\n"
                           "echo \"ready $!\"\n"
                           "while :; do wait; done\n");
  const std::string ready = read_line(stubborn.out);
  ASSERT_TRUE(ready.starts_with("ready ")) << ready;
  const int grandchild = std::stoi(ready.substr(6));
  ManualClock clock;

  auto ending =
      std::async(std::launch::async, [&] { return end_own_children("qo-stubborn", clock, 2s); });
  ASSERT_EQ(read_line(stubborn.out), "asked");
  // The wait for it gives up once its patience has passed on the clock, not before.
  clock.advance(2s);
  const EndedChildren ended = ending.get();

  EXPECT_EQ(ended.ended, 0);
  EXPECT_EQ(ended.killed, 1);
  EXPECT_EQ(ended.left, 0);
  EXPECT_EQ(stubborn.child.poll_exit().code, 128 + SIGKILL);
  EXPECT_TRUE(qo::test::process_gone(grandchild));
  ::close(stubborn.out);
}

}  // namespace
}  // namespace qo::platform
