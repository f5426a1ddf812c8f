/*
 * Runs the whole set of environment checks, or one of them, and looks at the snapshot, the
 * progress events and the log. Some tests run the real checks against scripts and a local server;
 * others replace the body of each check through CheckRunOptions to make it throw, hang, wait or
 * skip. Where a time bound matters, a ManualClock is moved by a second thread, because block keeps
 * the test's own thread until the run ends. That thread is joined before the results are compared.
 */
#include "checks/runner.h"

#include <filesystem>
#include <limits>
#include <thread>

#include <gtest/gtest.h>
#include <boost/asio/steady_timer.hpp>

#include "checks/check_fixture.h"
#include "support/signal_fifo.h"

namespace qo::checks {
namespace {

using namespace std::chrono_literals;
using testing::block;
using testing::CheckSandbox;
using testing::LogCapture;
using testing::RecordingEmitter;

// Replaces the options as a whole, so anything the context held there before is lost.
CheckContext with_options(CheckContext ctx, CheckRunOptions options) {
  ctx.options = std::move(options);
  return ctx;
}

// Ids come back in the order the events were emitted, which is the order of reporting and not that
// of the snapshot.
std::vector<std::string> event_ids(const RecordingEmitter& events) {
  std::vector<std::string> ids;
  for (const auto& [name, payload] : events.events()) {
    EXPECT_EQ(name, "checks://progress");
    ids.push_back(payload["id"].get<std::string>());
  }
  return ids;
}

TEST(RunEnvChecksTest, TwelveChecksAtOnceAnsweredInOrder) {
  CheckSandbox box;
  test::TestServer server(test::TestServer::Mode::Http);
  server.on("/", test::Reply{.status = 200});
  server.on("/registry/", test::Reply{.status = 200});
  // A 403 is still an answer from the host, so the GitHub check is expected to be ok below.
  server.on("/releases/latest", test::Reply{.status = 403});
  box.config.mirrors.npmRegistries = {{"official", server.url("/registry/"), ""}};
  box.config.gateway.baseUrl = server.url("/v1");
  box.config.ccSwitch.releasesApi = server.url("/releases/latest");

  // Node.js and the two tools each run until all three have started and the nine other checks
  // have reported, then one second more: one after the other, the first would wait alone until
  // it gave up.
  qo::testing::SignalFifo started(box.root() / "started");
  qo::testing::SignalFifo release(box.root() / "release");
  // The script writes its name to one pipe and then blocks on the other until a line arrives. If
  // the pipe closes without one, read fails and the script exits with 9, so a lost release shows
  // up as a broken program.
  auto slow = [&](const std::string& name, const std::string& answer) {
    return "echo " + name + " > '" + started.path().string() + "'\nread _ < '" +
           release.path().string() + "' || exit 9\n/bin/sleep 1\n" + answer;
  };
  box.program("node", slow("node", "echo v20.11.1"));
  // npm is called with different arguments: "prefix" gets a folder, anything else gets the
  // version. It does not wait for the release.
  box.program("npm", "case \"$1\" in prefix) echo " + (box.root() / "npm-global").string() +
                         ";; *) echo 10.2.0;; esac");
  box.program("codex", slow("codex", "echo codex-cli 0.46.0"));
  box.program("claude", slow("claude", "echo '1.0.3 (Claude Code)'"));

  RecordingEmitter events;
  std::thread releaser([&] {
    // All three have started and the nine others have reported; then all three go on.
    std::vector<std::string> begun;
    // A start that never comes gives an empty name, which fails the comparison below. The names
    // are sorted because the three may start in any order.
    for (int i = 0; i < 3; ++i) begun.push_back(started.next_line().value_or(""));
    std::sort(begun.begin(), begun.end());
    EXPECT_EQ(begun, (std::vector<std::string>{"claude", "codex", "node"}));
    // Twelve checks less the three held back leave nine.
    EXPECT_TRUE(events.wait_for(9));
    // One line for each of the three waiting scripts.
    for (int i = 0; i < 3; ++i) release.write_line("go");
  });
  auto answer = block(box.rt, run_env_checks(box.context(), events));
  releaser.join();
  ASSERT_TRUE(answer.ok());

  const EnvSnapshot& snapshot = *answer;
  ASSERT_EQ(snapshot.checks.size(), 12u);
  // The snapshot keeps the fixed order of kAllCheckIds, whatever order the checks finished in.
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(snapshot.checks[i].id, kAllCheckIds[i]);
  auto ids = event_ids(events);
  ASSERT_EQ(ids.size(), 12u);
  std::vector<std::string> sorted = ids;
  std::sort(sorted.begin(), sorted.end());
  // std::unique returns the end of the range only if there was no duplicate, so each of the twelve
  // ids was reported once.
  EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
  // The slow ones report last.
  std::vector<std::string> last_three(ids.end() - 3, ids.end());
  std::sort(last_three.begin(), last_three.end());
  EXPECT_EQ(last_three, (std::vector<std::string>{"claude_code", "codex", "node"}));

  // The enum value serves as the index, which holds only while the enum and kAllCheckIds have the
  // same order.
  auto result = [&](CheckId id) { return snapshot.checks[static_cast<size_t>(id)]; };
  EXPECT_EQ(result(CheckId::Node).code, "node.ok");
  EXPECT_EQ(result(CheckId::Npm).code, "npm.ok");
  EXPECT_EQ(result(CheckId::Codex).code, "tool.ok");
  // The script's own one-second sleep after the release sets this lower bound.
  EXPECT_GE(result(CheckId::Codex).durationMs, 1000u);
  // npm reported before the release, the tools a second after it.
  EXPECT_LT(result(CheckId::Npm).durationMs, result(CheckId::Codex).durationMs);
  EXPECT_EQ(result(CheckId::ClaudeCode).code, "tool.ok");
  EXPECT_EQ(result(CheckId::NetworkNpm).code, "network.ok");
  EXPECT_EQ(result(CheckId::NetworkGateway).code, "network.ok");
  EXPECT_EQ(result(CheckId::NetworkGithub).code, "network.ok");
  EXPECT_EQ(result(CheckId::Os).code, "os.unknown");
  EXPECT_EQ(result(CheckId::CodexApp).code, "codex_app.missing");
  EXPECT_EQ(snapshot.overall, CheckStatus::Fail);  // CC Switch is missing

  ASSERT_EQ(snapshot.tools.size(), 2u);
  EXPECT_EQ(snapshot.tools[0].id, config::ToolKind::Codex);
  EXPECT_EQ(snapshot.tools[1].id, config::ToolKind::ClaudeCode);
  EXPECT_EQ(snapshot.envVars.size(), 10u);
  EXPECT_EQ(snapshot.os.arch, "x86_64");
  EXPECT_TRUE(snapshot.generatedAt.ends_with("+00:00"));

  // One check again: its result alone.
  box.program("codex", "echo codex-cli 0.47.0");
  auto again = block(box.rt, run_env_check(box.context(), CheckId::Codex));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->id, CheckId::Codex);
  EXPECT_EQ(again->params.at("version"), "0.47.0");
  // The single check takes no emitter and adds no event to the twelve of the full run.
  EXPECT_EQ(events.events().size(), 12u);
}

// The run waits for its checks on the context's clock: a check that never reports is given up on
// when that clock passes the bound, however long that takes in real time.
TEST(RunEnvChecksTest, AFailingOrSilentCheckIsFilledInWhenTheBoundPasses) {
  CheckSandbox box;
  auto clock = std::make_shared<platform::ManualClock>();
  CheckRunOptions options;
  options.report_deadline = 1000ms;
  RecordingEmitter events;
  // Node.js reports once the nine checks that answer at once have reported.
  options.body = [&events](std::shared_ptr<const CheckContext> ctx,
                           CheckId id) -> Task<CheckOutcome> {
    // The message carries something that looks like a key, so that the log can be checked for both
    // the error and the masking.
    if (id == CheckId::Os) throw std::runtime_error("registry exploded: api_key=abcdef123456");
    if (id == CheckId::EnvVars) {
      // This timer runs on real time, not on the manual clock, so it stays pending long after the
      // bound has passed.
      boost::asio::steady_timer never(co_await boost::asio::this_coro::executor, 60s);
      co_await never.async_wait(boost::asio::use_awaitable);
    }
    if (id == CheckId::Node) {
      boost::asio::steady_timer poll(co_await boost::asio::this_coro::executor);
      // Os and EnvVars never report, so the nine are all the others but Node.js itself. That makes
      // its event the tenth, ids[9].
      while (events.events().size() < 9) {
        poll.expires_after(1ms);
        co_await poll.async_wait(boost::asio::use_awaitable);
      }
    }
    (void)ctx;
    co_return CheckResult::make(CheckStatus::Pass, "x.ok");
  };
  LogCapture logs;
  CheckContext ctx = with_options(box.context(), options);
  // Set after the options, and shared with the thread below, which moves it.
  ctx.clock = clock;
  // The bound passes once the ten checks that end have ended and the run waits for it.
  std::thread mover([&] {
    EXPECT_TRUE(events.wait_for(10));
    // The clock may move only once the run is asleep on it: the wait would otherwise begin after
    // the advance and last another full 1000ms that nobody provides.
    EXPECT_TRUE(clock->wait_for_sleeps(1));
    clock->advance(1000ms);
  });
  auto answer = block(box.rt, run_env_checks(std::move(ctx), events));
  mover.join();
  ASSERT_TRUE(answer.ok());

  auto ids = event_ids(events);
  ASSERT_EQ(ids.size(), 12u);
  EXPECT_EQ(ids[9], "node");  // the slowest reporting check, before the filled-in ones
  // Os threw early on but is filled in only at the end, together with the silent check and in the
  // order of the checks.
  EXPECT_EQ(ids[10], "os");
  EXPECT_EQ(ids[11], "env_vars");
  for (CheckId id : {CheckId::Os, CheckId::EnvVars}) {
    const CheckResult& r = answer->checks[static_cast<size_t>(id)];
    EXPECT_EQ(r.status, CheckStatus::Fail);
    EXPECT_EQ(r.code, "check.internal_error");
    EXPECT_EQ(r.durationMs, 1000u);  // the run's elapsed time, not the check's
    EXPECT_EQ(json::dump(json::write(r.fixes)), R"([{"kind":"rerun"}])");
    EXPECT_TRUE(r.params.empty());
  }
  EXPECT_EQ(answer->overall, CheckStatus::Fail);
  // The replaced body returns bare results, so the snapshot has no variables or tools to list.
  EXPECT_TRUE(answer->envVars.empty());
  EXPECT_TRUE(answer->tools.empty());
  EXPECT_TRUE(logs.contains("check Os task did not report a result"));
  EXPECT_TRUE(logs.contains("check EnvVars task did not report a result"));
  EXPECT_TRUE(logs.contains("registry exploded"));
  // The error text reaches the log, the key inside it does not.
  EXPECT_FALSE(logs.contains("abcdef123456"));
}

TEST(RunEnvChecksTest, ASingleCheckThatNeverReportsIsFilledInAfterTheBound) {
  CheckSandbox box;
  auto clock = std::make_shared<platform::ManualClock>();
  CheckRunOptions options;
  options.report_deadline = 200ms;
  options.body = [](std::shared_ptr<const CheckContext>, CheckId id) -> Task<CheckOutcome> {
    if (id == CheckId::Os) throw std::runtime_error("registry exploded");
    boost::asio::steady_timer never(co_await boost::asio::this_coro::executor, 60s);
    co_await never.async_wait(boost::asio::use_awaitable);
    co_return CheckResult::make(CheckStatus::Pass, "x.ok");
  };
  LogCapture logs;
  // One that throws ends the run at once; one that never reports, when the bound passes.
  for (CheckId id : {CheckId::Os, CheckId::EnvVars}) {
    CheckContext ctx = with_options(box.context(), options);
    ctx.clock = clock;
    // Both passes share the clock and its count of sleeps. Waiting for one more than the count at
    // the start of this pass keeps a sleep from the earlier pass from being taken for the new one.
    const std::size_t sleeps = clock->sleeps_begun();
    std::thread mover([&] {
      // Os throws and ends its run without the clock, so there is nothing to advance.
      if (id != CheckId::EnvVars) return;
      EXPECT_TRUE(clock->wait_for_sleeps(sleeps + 1));
      clock->advance(200ms);
    });
    auto answer = block(box.rt, run_env_check(std::move(ctx), id));
    mover.join();
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(answer->id, id);
    EXPECT_EQ(answer->status, CheckStatus::Fail);
    EXPECT_EQ(answer->code, "check.internal_error");
    // Durations are read from the manual clock, which moves by 200ms for EnvVars and not at all
    // for Os.
    EXPECT_EQ(answer->durationMs, id == CheckId::EnvVars ? 200u : 0u);
    EXPECT_EQ(json::dump(json::write(answer->fixes)), R"([{"kind":"rerun"}])");
  }
  EXPECT_TRUE(logs.contains("check EnvVars task did not report a result"));
}

TEST(RunEnvChecksTest, AHugeProbeLimitDoesNotCutTheRunShort) {
  CheckSandbox box;
  CheckRunOptions options;
  // The short wait matters: if a huge limit wrapped round to a bound already past, the run would
  // give up before these checks report, and internal_error would replace x.ok.
  options.body = [](std::shared_ptr<const CheckContext>, CheckId) -> Task<CheckOutcome> {
    boost::asio::steady_timer later(co_await boost::asio::this_coro::executor, 50ms);
    co_await later.async_wait(boost::asio::use_awaitable);
    co_return CheckResult::make(CheckStatus::Pass, "x.ok");
  };
  // Limits longer than the clock can count in nanoseconds, with and without room to spare.
  for (uint64_t limit : {uint64_t{5'000'000'000'000}, std::numeric_limits<uint64_t>::max()}) {
    // 5'000'000'000'000 ms is 5e18 ns, which a signed 64-bit count (up to about 9.2e18) can hold
    // once but not doubled. The largest uint64_t does not even fit a signed count of milliseconds.
    box.config.mirrors.probeTimeoutMs = limit;
    RecordingEmitter events;
    auto answer = block(box.rt, run_env_checks(with_options(box.context(), options), events));
    ASSERT_TRUE(answer.ok());
    for (const CheckResult& r : answer->checks) EXPECT_EQ(r.code, "x.ok") << limit;
    EXPECT_EQ(answer->overall, CheckStatus::Pass) << limit;
  }
}

TEST(RunEnvChecksTest, AnEmitterThatFailsDoesNotStopTheRun) {
  struct Broken final : EventEmitter {
    // Throws on each event, so the run has to get through without a single one delivered.
    void emit(std::string_view, const nlohmann::ordered_json&) override {
      throw std::runtime_error("window gone");
    }
  } broken;
  CheckSandbox box;
  CheckRunOptions options;
  options.body = [](std::shared_ptr<const CheckContext>, CheckId) -> Task<CheckOutcome> {
    co_return CheckResult::make(CheckStatus::Skipped, "x.skipped");
  };
  LogCapture logs;
  auto answer = block(box.rt, run_env_checks(with_options(box.context(), options), broken));
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer->checks.size(), 12u);
  // When each check is skipped the overall status is Skipped too, not Pass.
  EXPECT_EQ(answer->overall, CheckStatus::Skipped);
  EXPECT_TRUE(logs.contains("cannot emit checks://progress: window gone"));
}

// A key of no known shape, from the user's environment a new session gets: the tools print it in
// their version output, one without a version number, one failing.
TEST(RunEnvChecksTest, AKeyFromTheEnvironmentInAToolsOutputIsMaskedWhereverItIsShown) {
  CheckSandbox box;
  const std::string key = "qv7Rk2mWx9Lp4Tz8Hc";
  box.set_reg(platform::RegistryRoot::CurrentUser, platform::kUserEnvironmentKey,
              "ACME_GATEWAY_TOKEN", platform::RegistryValue::string(key));
  // The variable is left for the script's own shell to expand. The test sets it only in the
  // registry, so a masked value in the output, rather than empty brackets, shows that the tool was
  // given the user's registry environment.
  box.program("codex", "echo \"codex-cli ($ACME_GATEWAY_TOKEN)\"");
  box.program("claude", "echo \"no session for $ACME_GATEWAY_TOKEN\" >&2; exit 3");
  CheckRunOptions options;
  options.body = [](std::shared_ptr<const CheckContext> ctx, CheckId id) -> Task<CheckOutcome> {
    // Only the two tools run their real check; the other ten are skipped to keep them out of the
    // result.
    if (id != CheckId::Codex && id != CheckId::ClaudeCode) {
      co_return CheckResult::make(CheckStatus::Skipped, "x.skipped");
    }
    co_return co_await run_check(std::move(ctx), id);
  };

  RecordingEmitter events;
  auto answer = block(box.rt, run_env_checks(with_options(box.context(), options), events));
  ASSERT_TRUE(answer.ok());
  const auto& codex = answer->checks[static_cast<size_t>(CheckId::Codex)];
  const auto& claude = answer->checks[static_cast<size_t>(CheckId::ClaudeCode)];
  EXPECT_EQ(codex.code, "tool.ok");
  // With no version number to find, the whole output stands in as the version, so the key has to
  // be masked in the params, the details and the tools list alike.
  EXPECT_EQ(codex.params.at("version"), "codex-cli ([REDACTED])");
  EXPECT_EQ(codex.details, std::vector<std::string>{"codex --version: codex-cli ([REDACTED])"});
  ASSERT_EQ(answer->tools.size(), 2u);
  EXPECT_EQ(answer->tools[0].version, "codex-cli ([REDACTED])");
  EXPECT_EQ(claude.code, "tool.broken");
  EXPECT_EQ(claude.details, std::vector<std::string>{"no session for [REDACTED]"});
  // This context has no replaced body, so the single check runs its normal path and must mask the
  // same way.
  const auto again = block(box.rt, run_env_check(box.context(), CheckId::ClaudeCode));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->details, claude.details);

  // Everything a user could be shown is joined into one text: the snapshot, the single result and
  // each event's payload. One search then covers all the fields, including ones not compared
  // above.
  std::string shown = json::dump(json::write(*answer)) + json::dump(json::write(*again));
  for (const auto& [name, payload] : events.events()) shown += json::dump(payload);
  EXPECT_EQ(shown.find(key), std::string::npos) << shown;
}

}  // namespace
}  // namespace qo::checks
