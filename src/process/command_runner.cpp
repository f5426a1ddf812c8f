/*
 * Runs commands in two ways behind one interface: HostCommandRunner passes them to run_command,
 * while ScriptedRunner answers from scripts added with on and starts no process. A scripted run is
 * recorded, matched to a script, then played: its lines first, then its end.
 */
#include "process/command_runner.h"

#include <filesystem>

#include "core/app_error.h"
#include "process/run_command.h"

namespace qo::process {

Task<Result<CommandOutput>> HostCommandRunner::run(CommandSpec spec, const CancelReceiver* cancel) {
  return run_command(rt_, std::move(spec), cancel, env_);
}

ScriptedRun ScriptedRun::prints(std::string out, int32_t code) {
  ScriptedRun run;
  run.lines.emplace_back(StreamKind::Stdout, std::move(out));
  run.exitCode = code;
  return run;
}

ScriptedRun ScriptedRun::not_found(std::string program) {
  ScriptedRun run;
  run.startError = AppError::command_not_found(std::move(program));
  return run;
}

void ScriptedRunner::on(std::string program, ScriptedRun run,
                        std::optional<std::vector<std::string>> args) {
  std::lock_guard lock(mutex_);
  scripts_.push_back({std::move(program), std::move(args), std::move(run)});
}

std::vector<CommandSpec> ScriptedRunner::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

Task<Result<CommandOutput>> ScriptedRunner::run(CommandSpec spec, const CancelReceiver* cancel) {
  // A copy, so that the mutex is released before the sink is called and before the coroutine can
  // suspend.
  std::optional<ScriptedRun> script;
  {
    std::lock_guard lock(mutex_);
    // Recorded before the search, so calls() also lists runs that no script answers.
    calls_.push_back(spec);
    const std::string file_name = std::filesystem::path(spec.program).filename().string();
    // Newest first, so a later script hides an earlier one; a script for "git" also answers
    // "/usr/bin/git" through the file name.
    for (auto it = scripts_.rbegin(); it != scripts_.rend(); ++it) {
      if (it->program != spec.program && it->program != file_name) continue;
      if (it->args && *it->args != spec.args) continue;
      script = it->run;
      break;
    }
  }
  if (!script) co_return AppError::command_not_found(spec.program);
  if (script->startError) co_return *script->startError;

  CommandOutput out;
  for (const auto& [stream, line] : script->lines) {
    if (spec.on_line) {
      spec.on_line(stream, line);
    } else {
      (stream == StreamKind::Stdout ? out.stdout : out.stderr) += line + "\n";
    }
  }
  switch (script->end) {
    case ScriptedEnd::Exits: out.exitCode = script->exitCode; break;
    case ScriptedEnd::TimesOut:
      // exitCode stays absent; with the default limit of 20 seconds durationMs is 20000, though no
      // time is spent waiting.
      out.timedOut = true;
      out.durationMs = static_cast<uint64_t>(spec.timeout.count());
      break;
    // The lines have been delivered by now; with a null cancel this never completes.
    case ScriptedEnd::WaitsForCancel: co_await wait_for_cancel(cancel); break;
  }
  co_return out;
}

}  // namespace qo::process
