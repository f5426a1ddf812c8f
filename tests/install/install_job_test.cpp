#include "install/install_job.h"

#include <signal.h>

#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "checks/check_fixture.h"
#include "install/job_registry.h"
#include "support/process_probe.h"
#include "support/scratch_folder.h"

namespace qo::install {
namespace {

using namespace std::chrono_literals;
using checks::testing::LogCapture;
using checks::testing::RecordingEmitter;
using qo::test::process_gone;
using qo::test::read_pid;
using ::testing::ElementsAre;

// One job's events as "stream: line" texts, and its end record.
struct JobEvents {
  std::vector<std::string> lines;
  std::vector<json::Value> done;
};

class InstallJobTest : public ::testing::Test {
 protected:
  InstallJobRun job(const std::string& id, const std::string& script_body,
                    std::chrono::milliseconds limit = 20s, std::string explanation = "npm_global") {
    const auto program = folder.script(id + ".sh", script_body);
    process::CommandSpec spec(program.string(), {"install", "-g", "pkg"});
    spec.timeout = limit;
    return InstallJobRun{.events = events,
                         .jobId = id,
                         .spec = std::move(spec),
                         .displayCommand = "npm install -g pkg --registry https://u:secret@r/",
                         .explanationCode = std::move(explanation),
                         .jobs = jobs,
                         .cancel = jobs->insert(id)};
  }

  JobEvents events_of(const std::string& id) const {
    JobEvents found;
    for (const auto& [name, payload] : events.events()) {
      if (payload["jobId"] != id) continue;
      if (name == kInstallDoneEvent) {
        found.done.push_back(payload);
      } else {
        EXPECT_TRUE(found.done.empty()) << "a line after the end event";
        found.lines.push_back(payload["stream"].get<std::string>() + ": " +
                              payload["line"].get<std::string>());
      }
    }
    return found;
  }

  // Waits (boundedly) for the end event of a job running on its own.
  JobEvents wait_done(const std::string& id) const {
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (events_of(id).done.empty() && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(20ms);
    }
    return events_of(id);
  }

  qo::testing::ScratchFolder folder;
  Runtime rt{4, 4};
  RecordingEmitter events;
  std::shared_ptr<JobRegistry> jobs = std::make_shared<JobRegistry>();
  LogCapture log;
};

const std::string kShownCommand = "system: npm install -g pkg --registry https://[REDACTED]@r/";

TEST_F(InstallJobTest, TheTimeLimitEndsTheWholeTreeAndFailsTheJob) {
  const auto pid_file = folder.path() / "grandchild.pid";
  rt.block_on(run_install_job(
      rt,
      job("slow", "echo started; sleep 30 & echo $! > '" + pid_file.string() + "'; sleep 30", 2s)));
  const JobEvents seen = events_of("slow");
  EXPECT_THAT(seen.lines, ElementsAre(kShownCommand, "stdout: started"));
  ASSERT_EQ(seen.done.size(), 1u);
  const json::Value& done = seen.done[0];
  EXPECT_EQ(done["success"], false);
  EXPECT_EQ(done["exitCode"], nullptr);
  EXPECT_EQ(done["cancelled"], false);
  EXPECT_EQ(done["timedOut"], true);
  EXPECT_GE(done["durationMs"].get<uint64_t>(), 2000u);
  EXPECT_TRUE(log.contains("install job slow timed out after "));
  EXPECT_TRUE(
      log.contains("install job slow finished: success=false exit_code=None "
                   "cancelled=false ("));
  EXPECT_TRUE(process_gone(read_pid(pid_file), 1s));
  EXPECT_EQ(jobs->size(), 0u);
}

TEST_F(InstallJobTest, AProgramThatCannotStartEndsWithItsMaskedError) {
  InstallJobRun run = job("missing", "exit 0");
  run.spec.program = "/nowhere/npm";
  rt.block_on(run_install_job(rt, std::move(run)));
  const JobEvents seen = events_of("missing");
  EXPECT_THAT(seen.lines, ElementsAre(kShownCommand, "system: command `/nowhere/npm` not found"));
  ASSERT_EQ(seen.done.size(), 1u);
  EXPECT_EQ(json::dump(seen.done[0]["exitCode"]), "null");
  EXPECT_EQ(seen.done[0]["success"], false);
  EXPECT_EQ(seen.done[0]["cancelled"], false);
  EXPECT_TRUE(log.contains("install job missing could not run: command `/nowhere/npm` not found"));
  EXPECT_EQ(jobs->size(), 0u);
}

// The child exits at once but leaves a grandchild holding its output open: the job still ends at
// its own limit, and a cancel in that time neither adds "cancelled" nor loses the exit code.
TEST_F(InstallJobTest, ACancelAfterTheExitKeepsTheExitCode) {
  const auto pid_file = folder.path() / "holder.pid";
  InstallJobRun run =
      job("exited", "echo done; sleep 5 & echo $! > '" + pid_file.string() + "'; exit 0", 2s);
  const auto started = std::chrono::steady_clock::now();
  rt.spawn(run_install_job(rt, std::move(run)));
  const int holder = read_pid(pid_file);
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(jobs->cancel("exited").ok());
  const JobEvents seen = wait_done("exited");
  const auto took = std::chrono::steady_clock::now() - started;
  if (holder > 0) ::kill(holder, SIGKILL);

  EXPECT_THAT(seen.lines, ElementsAre(kShownCommand, "stdout: done"));
  ASSERT_EQ(seen.done.size(), 1u);
  EXPECT_EQ(seen.done[0]["exitCode"], 0);
  EXPECT_EQ(seen.done[0]["success"], true);
  EXPECT_EQ(seen.done[0]["cancelled"], false);
  EXPECT_EQ(seen.done[0]["timedOut"], false);
  EXPECT_GE(took, 1900ms);
  EXPECT_LT(took, 4s);
  EXPECT_EQ(jobs->cancel("exited").error().message(), "job exited not found");
}

TEST_F(InstallJobTest, TwoJobsRunSideBySideAndOneCancelTouchesOnlyItsOwn) {
  rt.spawn(run_install_job(rt, job("waits", "echo waiting; sleep 30")));
  rt.block_on(run_install_job(
      rt, job("quick", "echo 'Authorization: Bearer abcdefgh12345678'; echo oops >&2; exit 0")));
  EXPECT_EQ(jobs->size(), 1u);
  const auto give_up = std::chrono::steady_clock::now() + 5s;
  while (events_of("waits").lines.size() < 2 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(jobs->cancel("waits").ok());
  EXPECT_TRUE(jobs->cancel("waits").ok());
  const JobEvents waits = wait_done("waits");
  const JobEvents quick = events_of("quick");

  EXPECT_THAT(quick.lines, ::testing::UnorderedElementsAre(
                               kShownCommand, "stdout: Authorization: [REDACTED]", "stderr: oops"));
  EXPECT_EQ(quick.lines.front(), kShownCommand);
  ASSERT_EQ(quick.done.size(), 1u);
  EXPECT_EQ(quick.done[0]["success"], true);

  EXPECT_THAT(waits.lines, ElementsAre(kShownCommand, "stdout: waiting", "system: cancelled"));
  ASSERT_EQ(waits.done.size(), 1u);
  EXPECT_EQ(waits.done[0]["cancelled"], true);
  EXPECT_EQ(waits.done[0]["exitCode"], nullptr);
  EXPECT_EQ(waits.done[0]["success"], false);
  EXPECT_EQ(jobs->size(), 0u);
}

}  // namespace
}  // namespace qo::install
