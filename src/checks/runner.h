#pragma once

// The environment-check commands: all twelve checks at once with live progress, or one again.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "checks/context.h"
#include "core/events.h"
#include "core/result.h"
#include "core/runtime.h"
#include "machine/env_snapshot.h"

namespace qo::checks {

// The event that carries each result of a full run as it arrives.
inline constexpr std::string_view kCheckProgressEvent = "checks://progress";

// The body of one check, chosen by id; answers its outcome without id and duration.
Task<CheckOutcome> run_check(std::shared_ptr<const CheckContext> ctx, CheckId id);

// run_env_checks: starts the twelve checks at once, emits "checks://progress" with each result
// the moment its check ends, and answers the snapshot with the results in CheckId order. A check
// that throws or does not report in time is filled in as "fail" / "check.internal_error" with a
// "rerun" fix, logged and emitted. Never fails.
Task<Result<EnvSnapshot>> run_env_checks(CheckContext ctx, EventEmitter& events);

// run_env_check: one check again; answers its result alone and emits nothing. A check that throws
// or does not report within the same bound as in a full run answers "fail" /
// "check.internal_error" with a "rerun" fix.
Task<Result<CheckResult>> run_env_check(CheckContext ctx, CheckId id);

// Sends one result on "checks://progress"; a failure to emit is logged and otherwise ignored.
void emit_check_progress(EventEmitter& events, const CheckResult& result);

}  // namespace qo::checks
