#include "process/run_command.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "platform/environment.h"
#include "support/process_probe.h"
#include "support/scratch_folder.h"
#include "support/signal_fifo.h"

namespace qo::process {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using qo::testing::read_file;
using qo::testing::ScratchFolder;

using qo::test::process_gone;
using qo::test::read_pid;

class RunCommandTest : public ::testing::Test {
 protected:
  Result<CommandOutput> run(CommandSpec spec, const CancelReceiver* cancel = nullptr) {
    return rt_.block_on(run_command(rt_, std::move(spec), cancel, platform::host_environment()));
  }
  // A run whose child inherits `inherited` in place of this program's environment.
  Result<CommandOutput> run_inheriting(CommandSpec spec,
                                       std::shared_ptr<const platform::Environment> inherited) {
    return rt_.block_on(run_command(rt_, std::move(spec), nullptr, std::move(inherited)));
  }
  std::future<Result<CommandOutput>> start(CommandSpec spec,
                                           const CancelReceiver* cancel = nullptr) {
    return boost::asio::co_spawn(
        rt_.executor(), run_command(rt_, std::move(spec), cancel, platform::host_environment()),
        boost::asio::use_future);
  }
  CommandSpec script(const std::string& name, const std::string& body) {
    return CommandSpec(scratch_.script(name, body).string(), {});
  }

  Runtime rt_{4, 4};
  ScratchFolder scratch_;
};

// Tests whose point is a time bound run alone. Their bounds leave room for a loaded machine: a
// few seconds, and more when a run of a program that does nothing takes long right now.
class RunCommandTiming : public RunCommandTest {
 protected:
  std::chrono::milliseconds room() {
    auto idle = script("idle", "exit 0");
    const auto start = Clock::now();
    EXPECT_TRUE(run(idle).ok());
    return 3s + 4 * std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  }
};

TEST_F(RunCommandTest, ProgramThatCannotBeFoundKeepsTheGivenName) {
  for (const std::string program : {"qo-no-such-tool", "qo-no-such-tool.exe", "powershell.exe",
                                    "/nonexistent/folder/tool", "./qo-no-such-tool"}) {
    SCOPED_TRACE(program);
    auto out = run(CommandSpec(program, {"--version"}));
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().code(), "command_not_found");
    EXPECT_EQ(out.error().text(), program);
  }
  // A bare name that exists only in the current folder is not taken from there.
  auto empty_path = std::make_shared<platform::MemoryEnvironment>();
  empty_path->set("PATH", (scratch_.path() / "empty").string());
  scratch_.script("here-only", "exit 0");
  std::error_code ec;
  auto previous = std::filesystem::current_path();
  std::filesystem::current_path(scratch_.path());
  auto out = run_inheriting(CommandSpec("here-only", {}), empty_path);
  std::filesystem::current_path(previous, ec);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().code(), "command_not_found");
}

TEST_F(RunCommandTest, FileThatMayNotRunIsAnIoError) {
  auto file = scratch_.write("data.txt", "not a program", 0644);
  auto out = run(CommandSpec(file.string(), {}));
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().code(), "io");
}

TEST_F(RunCommandTest, LinesAreDecodedAndTheirEndsRemoved) {
  struct Case {
    const char* printf_format;
    const char* expected;
  };
  const Case cases[] = {
      {"one\\r\\ntwo", "one\ntwo\n"},  // CRLF, and a last line without a line feed
      {"a\\377b\\n\\nc\\r\\r\\n",
       "a\xEF\xBF\xBD"
       "b\n\nc\n"},  // invalid UTF-8, empty line, CR run
      {"\\342\\202\\254 \\342\\202\\n", "\xE2\x82\xAC \xEF\xBF\xBD\n"},  // truncated sequence
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.printf_format);
    auto out = run(script("print", std::string("printf '") + c.printf_format + "'"));
    ASSERT_TRUE(out.ok()) << out.error().message();
    EXPECT_EQ(out->stdout, c.expected);
    EXPECT_EQ(out->exitCode, 0);
    EXPECT_FALSE(out->timedOut);
  }
}

TEST_F(RunCommandTest, ExitCodesAndStandardError) {
  auto failed = run(script("fail", "echo problem >&2; echo fine; exit 7"));
  ASSERT_TRUE(failed.ok());
  EXPECT_EQ(failed->exitCode, 7);
  EXPECT_EQ(failed->stdout, "fine\n");
  EXPECT_EQ(failed->stderr, "problem\n");

  auto signalled = run(script("signalled", "kill -TERM $$"));
  ASSERT_TRUE(signalled.ok());
  EXPECT_EQ(signalled->exitCode, 128 + SIGTERM);
  EXPECT_FALSE(signalled->timedOut);
}

TEST_F(RunCommandTiming, TimeLimitEndsTheWholeTree) {
  const auto dir = scratch_.path().string();
  auto spec = script("slow",
                     "echo before\n"
                     "/bin/sleep 30 &\n"
                     "echo $! > '" +
                         dir +
                         "/inner.pid'\n"
                         "setsid /bin/sleep 30 &\n"
                         "echo $! > '" +
                         dir +
                         "/escaped.pid'\n"
                         "wait");
  spec.timeout = 2s;
  const auto room = this->room();
  const auto start = Clock::now();
  auto out = run(spec);
  const auto took = Clock::now() - start;
  ASSERT_TRUE(out.ok());
  EXPECT_TRUE(out->timedOut);
  EXPECT_FALSE(out->exitCode.has_value());
  EXPECT_EQ(out->stdout, "before\n");
  EXPECT_GE(took, 2s);
  EXPECT_LT(took, 2s + room) << "the run ended at its limit, not with the program";
  EXPECT_GE(out->durationMs, 2000u);

  const int inner = read_pid(scratch_.path() / "inner.pid");
  const int escaped = read_pid(scratch_.path() / "escaped.pid");
  ASSERT_GT(inner, 0);
  ASSERT_GT(escaped, 0);
  EXPECT_TRUE(process_gone(inner));
  EXPECT_TRUE(process_gone(escaped)) << "a descendant in a session of its own is ended too";
}

TEST_F(RunCommandTiming, ExitWhileAGrandchildHoldsThePipes) {
  struct Case {
    std::chrono::milliseconds limit;
    std::chrono::milliseconds expect_at_least;
  };
  // The run waits for late output until the rest of the limit, but at least 750 ms; never for
  // the grandchild's 30 s.
  const Case cases[] = {{500ms, 700ms}, {2500ms, 2400ms}};
  const auto room = this->room();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit.count());
    const auto pid_file = scratch_.path() / "holder.pid";
    auto spec = script(
        "holder", "/bin/sleep 30 &\necho $! > '" + pid_file.string() + "'\necho early\nexit 0");
    spec.timeout = c.limit;
    const auto start = Clock::now();
    auto out = run(spec);
    const auto took = Clock::now() - start;
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out->exitCode, 0);
    EXPECT_FALSE(out->timedOut);
    EXPECT_EQ(out->stdout, "early\n");
    EXPECT_GE(took, c.expect_at_least);
    EXPECT_LT(took, std::max(c.limit, kLateOutputWindow) + room);
    if (int holder = read_pid(pid_file); holder > 0) ::kill(holder, SIGKILL);
  }
}

TEST_F(RunCommandTiming, LateOutputIsKeptAndTheRunEndsWhenThePipesClose) {
  auto spec = script("late", "(/bin/sleep 0.5; echo late) &\necho early\nexit 3");
  spec.timeout = 30s;
  const auto room = this->room();
  const auto start = Clock::now();
  auto out = run(spec);
  const auto took = Clock::now() - start;
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->exitCode, 3);
  EXPECT_EQ(out->stdout, "early\nlate\n");
  EXPECT_LT(took, 500ms + room) << "the run waited beyond the pipes' end";
}

TEST_F(RunCommandTest, ConcurrentRunsDoNotHoldEachOthersPipes) {
  // Each program holds only its own two pipes (standard output and standard error), and the slow
  // program starts while twelve quick runs are busy: they end only once it runs. It ends only once
  // the test lets it: had the quick runs' pipes been inherited by it, none of them could end before
  // it does.
  constexpr int kQuick = 12;
  qo::testing::SignalFifo started(scratch_.path() / "started");
  qo::testing::SignalFifo go(scratch_.path() / "go");
  qo::testing::SignalFifo release(scratch_.path() / "release");
  auto quick = script("quick", "echo quick > '" + started.path().string() + "'\nread _ < '" +
                                   go.path().string() + "'\nexec /bin/ls -l /proc/self/fd");
  auto slow = script("slow", "echo slow > '" + started.path().string() + "'\nread _ < '" +
                                 release.path().string() + "'");
  std::vector<std::future<Result<CommandOutput>>> quick_runs;
  for (int i = 0; i < kQuick; ++i) quick_runs.push_back(start(quick));
  for (int i = 0; i < kQuick; ++i) ASSERT_EQ(started.next_line(), "quick");
  auto slow_run = start(slow);
  ASSERT_EQ(started.next_line(), "slow");
  for (int i = 0; i < kQuick; ++i) go.write_line("go");
  for (auto& run : quick_runs) {
    ASSERT_EQ(run.wait_for(qo::testing::kPatience), std::future_status::ready)
        << "a quick run waited for the slow one";
    auto out = run.get();
    ASSERT_TRUE(out.ok());
    int pipes = 0;
    for (std::size_t at = out->stdout.find("pipe:"); at != std::string::npos;
         at = out->stdout.find("pipe:", at + 1)) {
      ++pipes;
    }
    EXPECT_EQ(pipes, 2) << out->stdout;
    EXPECT_EQ(out->exitCode, 0);
  }
  EXPECT_NE(slow_run.wait_for(0s), std::future_status::ready)
      << "the slow run ended before the test let it";
  release.write_line("go");
  auto slow_out = slow_run.get();
  ASSERT_TRUE(slow_out.ok());
  EXPECT_EQ(slow_out->exitCode, 0);
}

// Runs beyond the runtime's child places wait their turn: no more children run at once, and each
// child's time limit counts from its own start (the last ones start after the limit would have
// passed, counted from their request).
TEST(RunCommandQueueTiming, ChildrenRunInBoundedNumberEachTimedFromItsOwnStart) {
  Runtime rt(4, 4, 2);
  ScratchFolder scratch;
  const auto running = scratch.path() / "running";
  std::filesystem::create_directories(running);
  // Each child notes itself while it runs and prints how many were running with it.
  CommandSpec spec(scratch
                       .script("counted",
                               "touch \"$1/$$\"\nls \"$1\" | wc -l\n"
                               "/bin/sleep 0.5\nrm \"$1/$$\"")
                       .string(),
                   {running.string()});
  // Six turns of two: the last children start well after their limit would have passed had it
  // counted from their request.
  spec.timeout = 2s;
  std::vector<std::future<Result<CommandOutput>>> runs;
  for (int i = 0; i < 12; ++i) {
    runs.push_back(boost::asio::co_spawn(
        rt.executor(), run_command(rt, spec, nullptr, platform::host_environment()),
        boost::asio::use_future));
  }
  for (auto& run : runs) {
    auto out = run.get();
    ASSERT_TRUE(out.ok()) << out.error().message();
    EXPECT_FALSE(out->timedOut);
    EXPECT_EQ(out->exitCode, 0);
    EXPECT_LE(std::stoi(out->stdout), 2) << out->stdout;
  }
}

// Out of descriptors, a start waits for them to come back, and without them the run fails alone
// with that error: never an outcome that would read as the program's own failure. A time bound (the
// descriptors come back while the start still tries again, for a few seconds): runs alone.
TEST_F(RunCommandTiming, ARunOutOfDescriptorsWaitsForThemOrFailsAlone) {
  auto quick = script("quick", "echo started");
  // The runtime's own descriptors (its event loop) exist before the program runs out.
  ASSERT_TRUE(run(quick).ok());
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 512);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> held;
  auto use_up_descriptors = [&] {
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held.push_back(fd);
  };
  auto give_back = [&](std::size_t count) {
    for (std::size_t i = 0; i < count && !held.empty(); ++i) {
      ::close(held.back());
      held.pop_back();
    }
  };

  use_up_descriptors();
  auto waiting = start(quick);
  std::this_thread::sleep_for(300ms);
  give_back(32);
  auto out = waiting.get();
  ASSERT_TRUE(out.ok()) << out.error().message();
  EXPECT_EQ(out->exitCode, 0);
  EXPECT_EQ(out->stdout, "started\n");

  use_up_descriptors();
  auto failed = run(quick);
  give_back(held.size());
  ::setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().io_code(), std::errc::too_many_files_open);
}

TEST_F(RunCommandTiming, CancelEndsTheTreeWithoutExitCode) {
  auto signal = make_cancel_signal();
  qo::testing::SignalFifo begun(scratch_.path() / "begun");
  auto spec = script("cancelled", "echo started\necho begun > '" + begun.path().string() +
                                      "'\nexec /bin/sleep 30");
  const auto room = this->room();
  auto pending = start(spec, &signal.receiver);
  ASSERT_TRUE(begun.next_line());
  const auto cancelled_at = Clock::now();
  signal.sender.cancel();
  auto out = pending.get();
  ASSERT_TRUE(out.ok());
  EXPECT_FALSE(out->exitCode.has_value());
  EXPECT_FALSE(out->timedOut);
  EXPECT_EQ(out->stdout, "started\n");
  EXPECT_LT(Clock::now() - cancelled_at, room) << "the run ended with the program, not the cancel";

  // Already cancelled: the run is ended at once.
  auto again = run(spec, &signal.receiver);
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE(again->exitCode.has_value());
  EXPECT_FALSE(again->timedOut);
}

TEST_F(RunCommandTest, LinesStreamToTheSinkAsTheyArrive) {
  // The program prints its last line only once the sink has seen the first (or after 30 s).
  const auto seen = scratch_.path() / "seen";
  std::mutex lock;
  std::vector<std::pair<StreamKind, std::string>> lines;
  auto spec = script("stream", "echo one\necho warn >&2\ni=0\nwhile [ ! -e '" + seen.string() +
                                   "' ] && [ $i -lt 3000 ]; do /bin/sleep 0.01; i=$((i+1)); done\n"
                                   "[ -e '" +
                                   seen.string() + "' ] && echo two || echo alone");
  spec.on_line = [&](StreamKind stream, const std::string& line) {
    std::lock_guard guard(lock);
    lines.emplace_back(stream, line);
    if (line == "one") scratch_.write("seen", "");
  };
  auto out = run(spec);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->exitCode, 0);
  EXPECT_EQ(out->stdout, "") << "a streamed run keeps no output";
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines.back(), std::make_pair(StreamKind::Stdout, std::string("two")))
      << "the first line arrived while the program still ran";
}

TEST_F(RunCommandTest, EnvironmentAndWorkingFolder) {
  auto inherited = std::make_shared<platform::MemoryEnvironment>();
  inherited->set("QO_INHERITED_MARKER", "parent");
  inherited->set("QO_GIVEN", "inherited");
  inherited->set("PATH", (scratch_.path() / "bin").string());
  scratch_.script("bin/only-here", "echo \"given=$QO_GIVEN inherited=$QO_INHERITED_MARKER\"; pwd");
  std::filesystem::create_directories(scratch_.path() / "work");

  CommandSpec fresh("only-here", {});
  fresh.env = {{"PATH", (scratch_.path() / "bin").string()}, {"QO_GIVEN", "1"}};
  fresh.clear_env = true;
  fresh.cwd = scratch_.path() / "work";
  auto out = run_inheriting(fresh, inherited);
  ASSERT_TRUE(out.ok()) << out.error().message();
  EXPECT_EQ(out->stdout, "given=1 inherited=\n" + (scratch_.path() / "work").string() + "\n");

  // A bare name is looked up on the inherited PATH; a given variable replaces an inherited one.
  CommandSpec inheriting("only-here", {});
  inheriting.env = {{"QO_GIVEN", "2"}};
  auto merged = run_inheriting(inheriting, inherited);
  ASSERT_TRUE(merged.ok()) << merged.error().message();
  EXPECT_EQ(merged->stdout.substr(0, merged->stdout.find('\n')), "given=2 inherited=parent");

  // Nothing given: the child's environment is exactly the inherited one, in its order.
  auto whole = run_inheriting(CommandSpec("/usr/bin/env", {}), inherited);
  ASSERT_TRUE(whole.ok()) << whole.error().message();
  EXPECT_EQ(whole->stdout, "QO_INHERITED_MARKER=parent\nQO_GIVEN=inherited\nPATH=" +
                               (scratch_.path() / "bin").string() + "\n");

  // A whole environment handed over shared: its PATH finds the program, a given variable is set
  // over it, and nothing is inherited.
  using Vars = std::map<std::string, std::string>;
  const auto handed = [&](Vars vars) { return std::make_shared<const Vars>(std::move(vars)); };
  CommandSpec shared("only-here", {});
  shared.whole_env = handed({{"PATH", (scratch_.path() / "bin").string()}, {"QO_GIVEN", "3"}});
  shared.env = {{"QO_GIVEN", "4"}};
  auto over = run_inheriting(shared, inherited);
  ASSERT_TRUE(over.ok()) << over.error().message();
  EXPECT_EQ(over->stdout.substr(0, over->stdout.find('\n')), "given=4 inherited=");
  // A program that is not there is not found before its environment is made; one that is there
  // is refused an environment no child can be given.
  CommandSpec unfit((scratch_.path() / "bin/not-there").string(), {});
  unfit.whole_env = handed({{"A=B", "1"}});
  auto not_there = run(unfit);
  ASSERT_FALSE(not_there.ok());
  EXPECT_EQ(not_there.error().kind(), AppError::Kind::CommandNotFound);
  unfit.program = (scratch_.path() / "bin/only-here").string();
  auto refused = run(unfit);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code(), "io");

  CommandSpec missing_folder((scratch_.path() / "bin/only-here").string(), {});
  missing_folder.cwd = scratch_.path() / "nowhere";
  auto failed = run(missing_folder);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().code(), "io");
}

TEST_F(RunCommandTest, OutputKeptPerStreamIsBounded) {
  auto out = run(script("chatty", "/usr/bin/yes 0123456789abcdef | /usr/bin/head -c 6000000"));
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->exitCode, 0);
  EXPECT_LE(out->stdout.size(), kMaxKeptOutputBytes + 64);
  EXPECT_TRUE(out->stdout.ends_with(std::string(kOutputCutLine) + "\n"));
}

TEST(RunCommandShutdownTest, ChildOfAnAbandonedRunIsKilled) {
  ScratchFolder scratch;
  const auto pid_file = scratch.path() / "child.pid";
  auto program =
      scratch.script("long", "echo $$ > '" + pid_file.string() + "'\nexec /bin/sleep 30");
  auto rt = std::make_unique<Runtime>(2, 2);
  auto pending = boost::asio::co_spawn(
      rt->executor(),
      run_command(*rt, CommandSpec(program.string(), {}), nullptr, platform::host_environment()),
      boost::asio::use_future);
  const int pid = read_pid(pid_file);
  ASSERT_GT(pid, 0);
  rt.reset();  // the application closes with the run still going
  EXPECT_TRUE(process_gone(pid));
}

// Masking is the shown text's: the lines come as the program wrote them.
TEST(OutputTailTest, LastFiveLines) {
  EXPECT_EQ(last_output_lines("1\n2\n3\n4\n5\n6\n7\n"), "3\n4\n5\n6\n7");
  EXPECT_EQ(last_output_lines("1\r\n2\r\n3\r"), "1\n2\n3\r");
  EXPECT_EQ(last_output_lines(""), "");
  EXPECT_EQ(last_output_lines("\n"), "");
  EXPECT_EQ(last_output_lines("key: sk-abcdefghijklmnop\n"), "key: sk-abcdefghijklmnop");
}

}  // namespace
}  // namespace qo::process
