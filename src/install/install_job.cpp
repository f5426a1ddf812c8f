#include "install/install_job.h"

#include <limits>

#include "core/logging.h"
#include "core/time.h"
#include "install/install_plan.h"

namespace qo::install {
namespace {

// The Windows Installer's exit code for a success that needs a restart.
constexpr int32_t kSuccessRebootRequired = 3010;

std::string exit_code_text(std::optional<int32_t> code) {
  return code ? "Some(" + std::to_string(*code) + ")" : "None";
}

// An emit failure is no reason to stop the job.
void emit_quietly(EventEmitter& events, std::string_view event, const json::Value& payload) {
  try {
    events.emit(event, payload);
  } catch (...) {
  }
}

}  // namespace

bool job_succeeded(std::optional<int32_t> exit_code, std::string_view explanation_code) {
  if (!exit_code) return false;
  return *exit_code == 0 ||
         (*exit_code == kSuccessRebootRequired && explanation_code == kNodeMsiCode);
}

void emit_install_output(EventEmitter& events, const std::string& job_id, JobStream stream,
                         std::string line) {
  emit_quietly(events, kInstallOutputEvent,
               json::write(JobOutput{.jobId = job_id, .stream = stream, .line = std::move(line)}));
}

Task<void> run_install_job(InstallJobRun job) {
  const auto logger = log::get(log::kInstall);
  const auto started = job.clock->now();
  const SecretMask& secrets = job.secrets;
  emit_install_output(job.events, job.jobId, JobStream::System, secrets.mask(job.displayCommand));

  // Lines are not kept: each goes to the page, masked, the moment it is read.
  job.spec.on_line = [&events = job.events, id = job.jobId, secrets](process::StreamKind stream,
                                                                     const std::string& line) {
    emit_install_output(
        events, id, stream == process::StreamKind::Stdout ? JobStream::Stdout : JobStream::Stderr,
        secrets.mask(line));
  };
  // No process of the install outlives the job, whatever way it ends.
  job.spec.ends = process::EndScope::EveryProcess;
  auto outcome = co_await job.runner->run(std::move(job.spec), &job.cancel);

  JobDone done{.jobId = job.jobId};
  if (!outcome.ok()) {
    const std::string text = secrets.mask(outcome.error().message());
    logger->warn("install job {} could not run: {}", job.jobId, text);
    emit_install_output(job.events, job.jobId, JobStream::System, text);
    done.durationMs = whole_millis(job.clock->now() - started);
  } else {
    done.exitCode = outcome->exitCode;
    done.timedOut = outcome->timedOut;
    done.durationMs = outcome->durationMs;
    // No exit and no time-out: the run was cancelled (or its exit could not be read).
    done.cancelled = !done.exitCode && !done.timedOut && job.cancel.is_cancelled();
    if (done.cancelled) {
      emit_install_output(job.events, job.jobId, JobStream::System, secrets.mask("cancelled"));
    }
    if (done.timedOut) {
      logger->warn("install job {} timed out after {} ms", job.jobId, done.durationMs);
    }
  }
  done.success = job_succeeded(done.exitCode, job.explanationCode);
  logger->info("install job {} finished: success={} exit_code={} cancelled={} ({} ms)", job.jobId,
               done.success, exit_code_text(done.exitCode), done.cancelled, done.durationMs);
  job.jobs->remove(job.jobId);
  emit_quietly(job.events, kInstallDoneEvent, json::write(done));
}

}  // namespace qo::install
