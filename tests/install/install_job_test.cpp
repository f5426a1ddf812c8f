// The job around a program run: its lines, its end record and its log, with the program scripted.
// Real child processes (the whole-tree kill on a cancel, a fake npm) are in the install driver's
// tests.
#include "install/install_job.h"

#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "checks/check_fixture.h"
#include "install/install_plan.h"
#include "install/job_registry.h"
#include "process/command_runner.h"

namespace qo::install {
namespace {

using namespace std::chrono_literals;
using checks::testing::LogCapture;
using checks::testing::RecordingEmitter;
using process::ScriptedEnd;
using process::ScriptedRun;
using process::StreamKind;
using ::testing::ElementsAre;

// One job's events as "stream: line" texts, and its end record.
struct JobEvents {
  std::vector<std::string> lines;
  std::vector<json::Value> done;
};

class InstallJobTest : public ::testing::Test {
 protected:
  // A job that runs the program `id` under `limit`, as its script says.
  InstallJobRun job(const std::string& id, ScriptedRun script,
                    std::chrono::milliseconds limit = 900s,
                    std::string explanation = "npm_global") {
    runner->on(id, std::move(script));
    process::CommandSpec spec(id, {"install", "-g", "pkg"});
    spec.timeout = limit;
    return InstallJobRun{.events = events,
                         .runner = runner,
                         .clock = clock,
                         .jobId = id,
                         .spec = std::move(spec),
                         .displayCommand = "npm install -g pkg --registry https://u:secret@r/",
                         .explanationCode = std::move(explanation),
                         .jobs = jobs,
                         .cancel = jobs->insert(id)};
  }

  JobEvents events_of(const std::string& id) const { return job_events(events.events(), id); }

  static JobEvents job_events(
      const std::vector<std::pair<std::string, nlohmann::ordered_json>>& recorded,
      const std::string& id) {
    JobEvents found;
    for (const auto& [name, payload] : recorded) {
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

  // Waits until a job running on its own has sent `count` lines, woken by each event.
  void wait_for_lines(const std::string& id, std::size_t count) {
    ASSERT_TRUE(events.wait_until([&](const auto& recorded) {
      return job_events(recorded, id).lines.size() >= count;
    })) << "job "
        << id << " sent fewer than " << count << " lines";
  }

  // Waits until a job running on its own has sent its end record.
  void wait_for_done(const std::string& id) {
    ASSERT_TRUE(events.wait_until([&](const auto& recorded) {
      return !job_events(recorded, id).done.empty();
    })) << "job "
        << id << " never ended";
  }

  Runtime rt{4, 4};
  std::shared_ptr<process::ScriptedRunner> runner = std::make_shared<process::ScriptedRunner>();
  std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
  RecordingEmitter events;
  std::shared_ptr<JobRegistry> jobs = std::make_shared<JobRegistry>();
  LogCapture log;
};

const std::string kShownCommand = "system: npm install -g pkg --registry https://[REDACTED]@r/";

ScriptedRun with_lines(std::vector<std::pair<StreamKind, std::string>> lines, ScriptedEnd end,
                       std::optional<int32_t> exit_code = std::nullopt) {
  ScriptedRun run;
  run.lines = std::move(lines);
  run.end = end;
  run.exitCode = exit_code;
  return run;
}

TEST_F(InstallJobTest, TheProgramRunsUnderTheJobsLimitAndEveryLineIsMaskedAsItArrives) {
  rt.block_on(run_install_job(
      job("quick",
          with_lines({{StreamKind::Stdout, "Authorization: Bearer abcdefgh12345678"},
                      {StreamKind::Stderr, "oops"},
                      {StreamKind::Stdout, "added 1 package"}},
                     ScriptedEnd::Exits, 0),
          42s)));
  const JobEvents seen = events_of("quick");
  EXPECT_THAT(seen.lines, ElementsAre(kShownCommand, "stdout: Authorization: [REDACTED]",
                                      "stderr: oops", "stdout: added 1 package"));
  ASSERT_EQ(seen.done.size(), 1u);
  EXPECT_EQ(json::dump(seen.done[0]),
            R"({"jobId":"quick","success":true,"exitCode":0,"durationMs":0,"cancelled":false,)"
            R"("timedOut":false})");
  const auto calls = runner->calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].timeout, 42s);
  EXPECT_EQ(calls[0].ends, process::EndScope::EveryProcess) << "no process of the job outlives it";
  EXPECT_THAT(calls[0].args, ElementsAre("install", "-g", "pkg"));
  EXPECT_TRUE(
      log.contains("install job quick finished: success=true exit_code=Some(0) cancelled=false"));
  EXPECT_EQ(jobs->size(), 0u);
}

// How a run ends decides the end record: success by exit code and installer, a time-out, or a
// cancel that only counts when the program had not exited.
TEST_F(InstallJobTest, TheEndRecordFollowsHowTheRunEnded) {
  struct Case {
    std::string id;
    ScriptedEnd end;
    std::optional<int32_t> exitCode;
    std::string explanation;
    bool cancelFirst;
    std::vector<std::string> lines;
    std::string done;
    std::string logged;
  };
  const std::vector<Case> cases{
      {"failed",
       ScriptedEnd::Exits,
       1,
       "npm_global",
       false,
       {kShownCommand, "stdout: working"},
       R"({"jobId":"failed","success":false,"exitCode":1,"durationMs":0,"cancelled":false,"timedOut":false})",
       "install job failed finished: success=false exit_code=Some(1) cancelled=false"},
      // The Windows Installer's success that needs a restart counts for the Node.js installer only.
      {"restart",
       ScriptedEnd::Exits,
       3010,
       std::string(kNodeMsiCode),
       false,
       {kShownCommand, "stdout: working"},
       R"({"jobId":"restart","success":true,"exitCode":3010,"durationMs":0,"cancelled":false,"timedOut":false})",
       "install job restart finished: success=true exit_code=Some(3010) cancelled=false"},
      {"not-node",
       ScriptedEnd::Exits,
       3010,
       "npm_global",
       false,
       {kShownCommand, "stdout: working"},
       R"({"jobId":"not-node","success":false,"exitCode":3010,"durationMs":0,"cancelled":false,"timedOut":false})",
       "install job not-node finished: success=false exit_code=Some(3010) cancelled=false"},
      {"slow",
       ScriptedEnd::TimesOut,
       std::nullopt,
       "npm_global",
       false,
       {kShownCommand, "stdout: working"},
       R"({"jobId":"slow","success":false,"exitCode":null,"durationMs":2000,"cancelled":false,"timedOut":true})",
       "install job slow timed out after 2000 ms"},
      // A cancel that comes after the exit neither adds "cancelled" nor loses the exit code.
      {"exited",
       ScriptedEnd::Exits,
       0,
       "npm_global",
       true,
       {kShownCommand, "stdout: working"},
       R"({"jobId":"exited","success":true,"exitCode":0,"durationMs":0,"cancelled":false,"timedOut":false})",
       "install job exited finished: success=true exit_code=Some(0) cancelled=false"},
      {"stopped",
       ScriptedEnd::WaitsForCancel,
       std::nullopt,
       "npm_global",
       true,
       {kShownCommand, "stdout: working", "system: cancelled"},
       R"({"jobId":"stopped","success":false,"exitCode":null,"durationMs":0,"cancelled":true,"timedOut":false})",
       "install job stopped finished: success=false exit_code=None cancelled=true"},
  };
  for (const Case& c : cases) {
    InstallJobRun run = job(c.id, with_lines({{StreamKind::Stdout, "working"}}, c.end, c.exitCode),
                            2s, c.explanation);
    if (c.cancelFirst) {
      // Before the run starts nothing can end the job, so the second cancel meets it too.
      EXPECT_TRUE(jobs->cancel(c.id).ok());
      EXPECT_TRUE(jobs->cancel(c.id).ok()) << c.id << ": a second cancel is no error";
    }
    rt.block_on(run_install_job(std::move(run)));
    const JobEvents seen = events_of(c.id);
    EXPECT_EQ(seen.lines, c.lines) << c.id;
    ASSERT_EQ(seen.done.size(), 1u) << c.id;
    EXPECT_EQ(json::dump(seen.done[0]), c.done) << c.id;
    EXPECT_TRUE(log.contains(c.logged)) << c.id;
  }
  EXPECT_EQ(jobs->size(), 0u);
}

TEST_F(InstallJobTest, AProgramThatCannotStartEndsWithItsMaskedError) {
  ScriptedRun refused;
  refused.startError = AppError::other("cannot start https://u:secret@r/npm");
  rt.block_on(run_install_job(job("refused", refused)));
  rt.block_on(run_install_job(job("missing", ScriptedRun::not_found("npm"))));

  const JobEvents refused_seen = events_of("refused");
  EXPECT_THAT(refused_seen.lines,
              ElementsAre(kShownCommand, "system: cannot start https://[REDACTED]@r/npm"));
  const JobEvents missing = events_of("missing");
  EXPECT_THAT(missing.lines, ElementsAre(kShownCommand, "system: command `npm` not found"));
  ASSERT_EQ(missing.done.size(), 1u);
  EXPECT_EQ(json::dump(missing.done[0]["exitCode"]), "null");
  EXPECT_EQ(missing.done[0]["success"], false);
  EXPECT_EQ(missing.done[0]["cancelled"], false);
  EXPECT_TRUE(log.contains("install job missing could not run: command `npm` not found"));
  EXPECT_TRUE(log.contains("install job refused could not run: cannot start https://[REDACTED]@r"));
  EXPECT_EQ(jobs->size(), 0u);
}

// A run that could not start has no duration of its own: the job's, on the facilities' clock.
TEST_F(InstallJobTest, AFailedStartLastsWhatTheJobTookOnItsClock) {
  struct SlowRefusal final : process::CommandRunner {
    explicit SlowRefusal(platform::ManualClock& clock) : clock(clock) {}
    Task<Result<process::CommandOutput>> run(process::CommandSpec,
                                             const process::CancelReceiver*) override {
      clock.advance(1500ms);
      co_return AppError::other("cannot start npm");
    }
    platform::ManualClock& clock;
  };
  InstallJobRun run = job("slow-refusal", ScriptedRun::prints("unused"));
  run.runner = std::make_shared<SlowRefusal>(*clock);
  rt.block_on(run_install_job(std::move(run)));
  const JobEvents seen = events_of("slow-refusal");
  ASSERT_EQ(seen.done.size(), 1u);
  EXPECT_EQ(seen.done[0]["durationMs"], 1500);
  EXPECT_EQ(seen.done[0]["success"], false);
}

TEST_F(InstallJobTest, TwoJobsRunSideBySideAndOneCancelTouchesOnlyItsOwn) {
  rt.spawn(run_install_job(
      job("waits", with_lines({{StreamKind::Stdout, "waiting"}}, ScriptedEnd::WaitsForCancel))));
  wait_for_lines("waits", 2);
  rt.block_on(run_install_job(job("quick", ScriptedRun::prints("done"))));
  EXPECT_EQ(jobs->size(), 1u);
  EXPECT_TRUE(events_of("waits").done.empty());
  // One cancel only: the job may end as soon as it is cancelled, so a second could find it gone.
  EXPECT_TRUE(jobs->cancel("waits").ok());
  wait_for_done("waits");
  const JobEvents waits = events_of("waits");
  const JobEvents quick = events_of("quick");

  EXPECT_THAT(quick.lines, ElementsAre(kShownCommand, "stdout: done"));
  ASSERT_EQ(quick.done.size(), 1u);
  EXPECT_EQ(quick.done[0]["success"], true);

  EXPECT_THAT(waits.lines, ElementsAre(kShownCommand, "stdout: waiting", "system: cancelled"));
  ASSERT_EQ(waits.done.size(), 1u);
  EXPECT_EQ(waits.done[0]["cancelled"], true);
  EXPECT_EQ(waits.done[0]["exitCode"], nullptr);
  EXPECT_EQ(waits.done[0]["success"], false);
  EXPECT_EQ(jobs->size(), 0u);
  EXPECT_EQ(jobs->cancel("waits").error().message(), "job waits not found");
}

}  // namespace
}  // namespace qo::install
