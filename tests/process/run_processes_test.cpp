// No process a run that ends every process starts outlives the run, however it ends and wherever
// the process went: its own process group, a session of its own, an orphan adopted by no one, a
// silent detached one.

#include <signal.h>

#include <chrono>
#include <future>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "process/run_command.h"
#include "support/process_probe.h"
#include "support/scratch_folder.h"
#include "support/signal_fifo.h"

namespace qo::process {
namespace {

using namespace std::chrono_literals;
using qo::test::process_gone;
using qo::testing::read_file;
using qo::testing::ScratchFolder;

// A stand-in for npm that leaves every kind of descendant behind: a child in its group, one in a
// session of its own, an orphan whose parent has ended, and a silent detached one in a session of
// its own. Each notes its id in "pids"; then it says "installing" on its output, and only then
// "ready" on the signal pipe, so the line is written before the test acts on "ready". With "exit"
// as its argument it then exits 0, otherwise it waits.
constexpr const char* kFakeNpm =
    "pids=\"$QO_PIDS\"\n"
    "/bin/sleep 1001 &\n"
    "echo $! >> \"$pids\"\n"
    "setsid /bin/sleep 1002 &\n"
    "echo $! >> \"$pids\"\n"
    "(/bin/sleep 1003 & echo $! >> \"$pids\")\n"
    "(setsid sh -c 'echo $$ >> \"$QO_PIDS\"; exec /bin/sleep 1004' >/dev/null 2>&1 &)\n"
    "while [ \"$(wc -l < \"$pids\")\" -lt 4 ]; do /bin/sleep 0.05; done\n"
    "echo installing\n"
    "echo ready > \"$QO_READY\"\n"
    "if [ \"$1\" = exit ]; then exit 0; fi\n"
    "exec /bin/sleep 1000\n";

// A time limit the fake program reaches only once it has noted its processes, however busy the
// machine: the processes are looked at only once it has.
constexpr auto kRoomToStart = 5s;

class RunProcessesTest : public ::testing::Test {
 protected:
  CommandSpec fake_npm(const std::string& arg) {
    scratch_.script("bin/npm", kFakeNpm);
    CommandSpec spec("npm", {arg});
    spec.ends = EndScope::EveryProcess;
    spec.clear_env = true;
    spec.env = {{"PATH", (scratch_.path() / "bin").string() + ":/usr/bin:/bin"},
                {"QO_PIDS", pids_file().string()},
                {"QO_READY", ready_.path().string()}};
    return spec;
  }
  std::filesystem::path pids_file() const { return scratch_.path() / "pids"; }

  // The ids the fake program noted, once it says it has noted them all.
  std::vector<int> wait_for_pids() {
    std::vector<int> pids;
    if (ready_.next_line() != "ready") {
      ADD_FAILURE() << "the fake program never got ready";
      return pids;
    }
    const std::string text = read_file(pids_file());
    for (std::size_t at = 0; at < text.size();) {
      const auto end = text.find('\n', at);
      pids.push_back(std::stoi(text.substr(at, end - at)));
      at = end + 1;
    }
    return pids;
  }

  // Every noted process is gone; those that are not are ended here, so a failing test leaves none.
  void expect_all_gone(const std::vector<int>& pids) {
    ASSERT_EQ(pids.size(), 4u);
    for (int pid : pids) {
      SCOPED_TRACE(pid);
      const bool gone = process_gone(pid);
      EXPECT_TRUE(gone) << "a process of the run outlived it";
      if (!gone) ::kill(pid, SIGKILL);
    }
  }

  std::future<Result<CommandOutput>> start(CommandSpec spec, const CancelReceiver* cancel) {
    return boost::asio::co_spawn(
        rt_.executor(), run_command(rt_, std::move(spec), cancel, platform::host_environment()),
        boost::asio::use_future);
  }

  Runtime rt_{4, 4};
  ScratchFolder scratch_;
  qo::testing::SignalFifo ready_{scratch_.path() / "ready"};
};

TEST_F(RunProcessesTest, CancelEndsEveryProcessOfTheRun) {
  auto signal = make_cancel_signal();
  auto pending = start(fake_npm("wait"), &signal.receiver);
  const auto pids = wait_for_pids();
  signal.sender.cancel();
  auto out = pending.get();
  ASSERT_TRUE(out.ok()) << out.error().message();
  EXPECT_FALSE(out->exitCode.has_value());
  EXPECT_FALSE(out->timedOut);
  EXPECT_EQ(out->stdout, "installing\n");
  expect_all_gone(pids);
}

TEST_F(RunProcessesTest, TimeOutEndsEveryProcessOfTheRun) {
  auto spec = fake_npm("wait");
  spec.timeout = kRoomToStart;
  auto pending = start(spec, nullptr);
  const auto pids = wait_for_pids();
  auto out = pending.get();
  ASSERT_TRUE(out.ok()) << out.error().message();
  EXPECT_TRUE(out->timedOut);
  EXPECT_FALSE(out->exitCode.has_value());
  expect_all_gone(pids);
}

TEST_F(RunProcessesTest, ProcessesLeftBehindByAProgramThatExitedEndWithTheRun) {
  auto spec = fake_npm("exit");
  // The pipes held by what it left behind keep the run open until its limit; the program itself
  // exits well before.
  spec.timeout = kRoomToStart;
  auto out = start(spec, nullptr).get();
  ASSERT_TRUE(out.ok()) << out.error().message();
  EXPECT_EQ(out->exitCode, 0);
  EXPECT_EQ(out->stdout, "installing\n");
  expect_all_gone(wait_for_pids());
}

}  // namespace
}  // namespace qo::process
