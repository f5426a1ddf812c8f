#include "checks/runner.h"

#include <array>
#include <exception>
#include <span>

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "checks/cc_switch.h"
#include "checks/desktop_apps.h"
#include "checks/env_vars_check.h"
#include "checks/network.h"
#include "checks/node.h"
#include "checks/os.h"
#include "checks/tools.h"
#include "core/logging.h"
#include "core/time.h"
#include "machine/secret_sources.h"

namespace qo::checks {
namespace {

namespace asio = boost::asio;

// The outcome with the texts a check took from elsewhere (a program's output in params and
// details, a tool's version) masked of the known secrets. The findings of the environment-variable
// check already hold masked values only, and are left as they are.
void mask_outcome(CheckOutcome& outcome, const SecretMask& secrets) {
  for (auto& [key, value] : outcome.result.params) value = secrets.mask(value);
  for (std::string& line : outcome.result.details) line = secrets.mask(line);
  if (auto* tool = std::get_if<ToolInfo>(&outcome.extra)) {
    for (auto* text : {&tool->version, &tool->path, &tool->npmGlobalBin}) {
      if (*text) *text = secrets.mask(**text);
    }
  }
}

// One message per check task: its index and its outcome, none when the check ended without one.
using Channel = asio::experimental::concurrent_channel<void(boost::system::error_code, int,
                                                            std::optional<CheckOutcome>)>;

// Room for every task's message, so no sender ever waits.
constexpr std::size_t kChannelRoom = kAllCheckIds.size();

std::chrono::milliseconds default_report_deadline(const config::AppConfig& config) {
  using namespace std::chrono;
  // The timer counts in the clock's own unit: a probe limit too long for it makes the bound as
  // long as the clock can count, instead of wrapping it round to a bound that has already passed.
  constexpr milliseconds kLongest =
      duration_cast<milliseconds>(platform::Clock::duration::max()) / 4;
  const milliseconds probe =
      std::min(machine::probe_time_limit(config.mirrors.probeTimeoutMs), kLongest);
  // The longest own limit of a check is the app package query (90 s); a network check can take
  // twice its probe limit (HEAD, then GET).
  return std::max<milliseconds>(seconds(150), 2 * probe + seconds(30));
}

CheckResult internal_error_result(CheckId id, uint64_t duration_ms) {
  CheckResult result =
      CheckResult::make(CheckStatus::Fail, "check.internal_error").fix(fix::Rerun{});
  result.id = id;
  result.durationMs = duration_ms;
  return result;
}

// A check that only reads the registry and files runs on the blocking pool. The work handed to
// the pool captures nothing that needs destroying: this compiler destroys a closure made inside a
// co_await expression twice, which only closures of trivially destructible captures survive.
template <class F>
Task<CheckOutcome> blocking_check(const CheckContext& ctx, F fn) {
  auto work = [&ctx, fn] { return fn(ctx); };
  co_return co_await run_blocking(ctx.runtime, std::move(work));
}

// Runs the check body and catches whatever it throws: a failing check never takes the run down.
Task<std::optional<CheckOutcome>> guarded(const CheckBody& body,
                                          std::shared_ptr<const CheckContext> ctx, CheckId id) {
  const SecretMask mask = ctx->secrets;
  try {
    co_return co_await body(std::move(ctx), id);
  } catch (const std::exception& e) {
    log::get(log::kChecks)->error("check {} failed: {}", enum_identifier(id), mask.mask(e.what()));
  } catch (...) {
    log::get(log::kChecks)->error("check {} failed", enum_identifier(id));
  }
  co_return std::nullopt;
}

Task<void> run_check_task(std::shared_ptr<const CheckContext> ctx, std::shared_ptr<Channel> channel,
                          CheckId id, CheckBody body) {
  const std::shared_ptr<const platform::Clock> clock = ctx->clock;
  const auto start = clock->now();
  std::optional<CheckOutcome> outcome = co_await guarded(body, ctx, id);
  if (outcome) {
    mask_outcome(*outcome, ctx->secrets);
    outcome->result.id = id;
    outcome->result.durationMs = whole_millis(clock->now() - start);
  }
  // When the run has stopped waiting, the message is simply never received.
  channel->try_send(boost::system::error_code{}, static_cast<int>(id), std::move(outcome));
}

using Slots = std::array<std::optional<CheckOutcome>, kAllCheckIds.size()>;

// The secrets stored on the machine join the context's before any check starts: the registry and
// npm's configuration are read on the blocking pool. The new session the checks look in is begun
// beside, not waited for: a check that looks in it waits for its making, one that does not goes on.
Task<std::shared_ptr<const CheckContext>> with_stored_secrets(CheckContext ctx) {
  auto shared = std::make_shared<CheckContext>(std::move(ctx));
  machine::begin_making(shared->runtime.blocking_executor(), shared->session);
  auto gather = [c = shared.get()] {
    machine::learn_stored_secrets(*c->learned, c->session->stored(), *c->folders, *c->files,
                                  *c->env);
  };
  co_await run_blocking(shared->runtime, std::move(gather));
  co_return shared;
}

// Takes the messages of `count` tasks as they arrive: each outcome goes to `on_report` the moment
// it arrives and into its slot (indexed by id).
Task<void> collect_reports(std::shared_ptr<Channel> channel, std::size_t count, Slots& slots,
                           const std::function<void(const CheckOutcome&)>& on_report) {
  for (std::size_t ended = 0; ended < count; ++ended) {
    auto [index, outcome] = co_await channel->async_receive(asio::use_awaitable);
    if (!outcome) continue;
    on_report(*outcome);
    slots[static_cast<std::size_t>(index)] = std::move(outcome);
  }
}

// Collects the reports of `count` tasks until all have ended or `deadline` has passed on `clock`,
// whichever comes first; the other is stopped.
Task<Slots> collect_until(std::shared_ptr<Channel> channel, std::size_t count,
                          const platform::Clock& clock, std::chrono::milliseconds deadline,
                          const std::function<void(const CheckOutcome&)>& on_report) {
  using namespace asio::experimental::awaitable_operators;
  Slots slots;
  co_await (collect_reports(channel, count, slots, on_report) || clock.sleep_for(deadline));
  co_return slots;
}

// Starts the checks `ids` at once and waits for their outcomes, at most `deadline` in all on the
// context's clock. A check that ends without an outcome, or has not reported when the deadline
// passes, leaves its slot empty.
Task<Slots> await_reports(std::shared_ptr<const CheckContext> shared, std::span<const CheckId> ids,
                          const CheckBody& body, std::chrono::milliseconds deadline,
                          const std::function<void(const CheckOutcome&)>& on_report) {
  auto executor = co_await asio::this_coro::executor;
  auto channel = std::make_shared<Channel>(executor, kChannelRoom);
  for (CheckId id : ids) {
    asio::co_spawn(executor, run_check_task(shared, channel, id, body), asio::detached);
  }
  // The collection and the wait for the deadline take turns on one strand: on the pool's threads a
  // report arriving as the deadline passes could miss the deadline's stop, and the run would wait
  // for checks that never report.
  co_return co_await asio::co_spawn(
      asio::make_strand(executor),
      collect_until(std::move(channel), ids.size(), *shared->clock, deadline, on_report),
      asio::use_awaitable);
}

}  // namespace

Task<CheckOutcome> run_check(std::shared_ptr<const CheckContext> ctx, CheckId id) {
  const CheckContext& c = *ctx;
  switch (id) {
    case CheckId::Os: co_return co_await blocking_check(c, check_os);
    case CheckId::WindowsTerminal: co_return co_await blocking_check(c, check_windows_terminal);
    case CheckId::Node: co_return co_await check_node(c);
    case CheckId::Npm: co_return co_await check_npm(c);
    case CheckId::Codex: co_return co_await check_tool(c, config::ToolKind::Codex);
    case CheckId::ClaudeCode: co_return co_await check_tool(c, config::ToolKind::ClaudeCode);
    case CheckId::CcSwitch: co_return co_await blocking_check(c, check_cc_switch);
    case CheckId::CodexApp: co_return co_await check_codex_app(c);
    case CheckId::EnvVars: co_return co_await blocking_check(c, check_env_vars);
    case CheckId::NetworkNpm: co_return co_await check_network_npm(c);
    case CheckId::NetworkGateway: co_return co_await check_network_gateway(c);
    case CheckId::NetworkGithub: co_return co_await check_network_github(c);
  }
  throw std::logic_error("unknown check id");
}

void emit_check_progress(EventEmitter& events, const CheckResult& result) {
  try {
    events.emit(kCheckProgressEvent, serialize_check_result(result));
  } catch (const std::exception& e) {
    log::get(log::kChecks)->warn("cannot emit {}: {}", kCheckProgressEvent, e.what());
  }
}

Task<Result<EnvSnapshot>> run_env_checks(CheckContext ctx, EventEmitter& events) {
  const CheckBody body = ctx.options.body ? ctx.options.body : CheckBody(run_check);
  const auto deadline = ctx.options.report_deadline.count() > 0
                            ? ctx.options.report_deadline
                            : default_report_deadline(ctx.config);
  const std::shared_ptr<const CheckContext> shared = co_await with_stored_secrets(std::move(ctx));
  const platform::Clock& clock = *shared->clock;
  const auto run_start = clock.now();
  Slots slots = co_await await_reports(
      shared, kAllCheckIds, body, deadline,
      [&](const CheckOutcome& outcome) { emit_check_progress(events, outcome.result); });

  EnvSnapshot snapshot;
  for (CheckId id : kAllCheckIds) {
    auto& slot = slots[static_cast<std::size_t>(id)];
    if (!slot) {
      log::get(log::kChecks)->error("check {} task did not report a result", enum_identifier(id));
      CheckResult filled = internal_error_result(id, whole_millis(clock.now() - run_start));
      emit_check_progress(events, filled);
      snapshot.checks.push_back(std::move(filled));
      continue;
    }
    if (auto* tool = std::get_if<ToolInfo>(&slot->extra))
      snapshot.tools.push_back(std::move(*tool));
    if (auto* found = std::get_if<std::vector<EnvVarFinding>>(&slot->extra))
      snapshot.envVars = std::move(*found);
    snapshot.checks.push_back(std::move(slot->result));
  }
  snapshot.overall = overall_status(snapshot.checks);
  auto read_os = [c = shared.get()] {
    return detect_os_info(*c->registry, *c->folders, *c->files, *c->env);
  };
  snapshot.os = co_await run_blocking(shared->runtime, std::move(read_os));
  snapshot.generatedAt = rfc3339_utc(clock.wall_now());
  co_return snapshot;
}

Task<Result<CheckResult>> run_env_check(CheckContext ctx, CheckId id) {
  const CheckBody body = ctx.options.body ? ctx.options.body : CheckBody(run_check);
  const auto deadline = ctx.options.report_deadline.count() > 0
                            ? ctx.options.report_deadline
                            : default_report_deadline(ctx.config);
  const std::shared_ptr<const CheckContext> shared = co_await with_stored_secrets(std::move(ctx));
  const platform::Clock& clock = *shared->clock;
  const auto start = clock.now();
  const CheckId ids[] = {id};
  Slots slots = co_await await_reports(shared, ids, body, deadline, [](const CheckOutcome&) {});
  auto& slot = slots[static_cast<std::size_t>(id)];
  if (!slot) {
    log::get(log::kChecks)->error("check {} task did not report a result", enum_identifier(id));
    co_return internal_error_result(id, whole_millis(clock.now() - start));
  }
  co_return std::move(slot->result);
}

}  // namespace qo::checks
