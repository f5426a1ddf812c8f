#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/runtime.h"
#include "core/wired.h"
#include "platform/child_process.h"
#include "platform/environment.h"
#include "process/cancel.h"
#include "process/command.h"

namespace qo::process {

// Time still given to output after the child's exit (at least) or after its tree was ended.
inline constexpr std::chrono::milliseconds kLateOutputWindow{750};

// Starts the program of `spec` with standard input on the null device and both output streams on
// pipes. The child inherits `inherited` (the program's own environment) with the variables of
// `spec.env` over it, or, with `clear_env`, gets `spec.env` alone, or, with `whole_env`, that
// with `spec.env` over it. A bare name is looked up on the PATH of the child's environment (with
// `clear_env` or `whole_env`) or of `inherited`; one that is not found, like a path that does not
// exist, is CommandNotFound with `spec.program` exactly as given, told before the child's
// environment is made. Any other failure is Io.
Result<platform::ChildProcess> spawn_command(const CommandSpec& spec,
                                             const platform::Environment& inherited);

// Runs the program of `spec` to its end: its exit, its time limit, or `cancel`. Output is read
// line by line while it runs; after an exit, lines are still taken until both streams end or the
// rest of the time limit (at least 750 ms) has passed; after a time-out or a cancel the whole
// process tree is ended and lines arriving within 750 ms more are kept. With `spec.ends` set to
// EveryProcess, no process the program started outlives the run, whatever way it ends: one that
// left the program's group or session, or whose parent has ended, is ended too before the outcome
// is answered. Only a failed start is an
// error; exit codes, time-outs and cancels are outcomes. No more runs than the runtime's
// `child_slots()` go on at once: the others wait their turn, and a run's time limit counts from
// its own start. The child's environment is as `spawn_command` makes it from `inherited`; no
// `cancel` (null) is a run that only its exit or its time limit ends.
Task<Result<CommandOutput>> run_command(Runtime& rt, CommandSpec spec, const CancelReceiver* cancel,
                                        Wired<const platform::Environment> inherited);

// The last 5 lines of a program's output, joined with "\n" (a line's final "\r" dropped).
std::string last_output_lines(std::string_view text);

}  // namespace qo::process
