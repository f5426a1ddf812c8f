#pragma once

// An accepted install runs as a job: a task that starts the program, sends every output line to
// the page the moment it is read ("install://output"), ends the whole process tree on its time
// limit or a cancel, and reports its end exactly once ("install://done").

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/events.h"
#include "core/json_record.h"
#include "core/runtime.h"
#include "core/wired.h"
#include "install/job_registry.h"
#include "platform/clock.h"
#include "process/cancel.h"
#include "process/command.h"
#include "process/command_runner.h"
#include "secrets/mask.h"

namespace qo::install {

inline constexpr std::string_view kInstallOutputEvent = "install://output";
inline constexpr std::string_view kInstallDoneEvent = "install://done";

// Where a line of a job comes from; "system" lines are the job's own (the command shown at the
// start, a start failure, "cancelled").
enum class JobStream { Stdout, Stderr, System };
QO_ENUM(JobStream, (Stdout, "stdout"), (Stderr, "stderr"), (System, "system"))

struct JobOutput {
  std::string jobId;
  JobStream stream = JobStream::System;
  // Already masked.
  std::string line;
};
QO_RECORD(JobOutput, jobId, stream, line)

struct JobDone {
  std::string jobId;
  bool success = false;
  std::optional<int32_t> exitCode;
  uint64_t durationMs = 0;
  bool cancelled = false;
  bool timedOut = false;
};
QO_RECORD(JobDone, jobId, success, exitCode, durationMs, cancelled, timedOut)

// One job as start_install hands it over. The event sink outlives the job.
struct InstallJobRun {
  EventEmitter& events;
  // Runs the program; kept alive by the job.
  Wired<process::CommandRunner> runner;
  // Times a run that could not start.
  Wired<const platform::Clock> clock;
  std::string jobId;
  // What runs, with the job's time limit.
  process::CommandSpec spec;
  // `display_command` of what runs, made when the job started; masked again, as every line of the
  // job, when it is shown.
  std::string displayCommand;
  std::string explanationCode;
  Wired<JobRegistry> jobs;
  process::CancelReceiver cancel;
  // What no line may show: npm prints its tokens and the variables' keys in some errors. Masks
  // each line with what the program has learned by the time it is read.
  SecretMask secrets;
};

// Runs the job to its end: the command line as the first "system" line, every output line masked
// as it arrives, "cancelled" after a cancel once the remaining output is in, then the registry
// entry removed and the end event sent.
Task<void> run_install_job(InstallJobRun job);

// An exit code 0, or 3010 for the Node.js installer (a success that needs a restart).
bool job_succeeded(std::optional<int32_t> exit_code, std::string_view explanation_code);

// Emits "install://output" with a line that is already masked.
void emit_install_output(EventEmitter& events, const std::string& job_id, JobStream stream,
                         std::string line);

}  // namespace qo::install
