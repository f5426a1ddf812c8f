#pragma once

// The runner of external programs: the host's child processes in the program, a scripted stand-in
// in tests of the logic above them (answers at once, never waits for a real limit).

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"
#include "core/runtime.h"
#include "core/wired.h"
#include "platform/environment.h"
#include "process/cancel.h"
#include "process/command.h"

namespace qo::process {

class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  // Runs the program of `spec` to its end: its exit, its time limit, or `cancel` (see
  // `run_command`). Only a failed start is an error.
  virtual Task<Result<CommandOutput>> run(CommandSpec spec,
                                          const CancelReceiver* cancel = nullptr) = 0;
};

// Real child processes on the runtime, through `run_command`; they inherit `env`.
class HostCommandRunner final : public CommandRunner {
 public:
  HostCommandRunner(Runtime& rt, Wired<const platform::Environment> env)
      : rt_(rt), env_(std::move(env)) {}
  Task<Result<CommandOutput>> run(CommandSpec spec, const CancelReceiver* cancel) override;

 private:
  Runtime& rt_;
  Wired<const platform::Environment> env_;
};

// How a scripted program ends.
enum class ScriptedEnd {
  Exits,           // with `exitCode`
  TimesOut,        // its time limit passes at once
  WaitsForCancel,  // runs until the run's cancel signal is given
};

// One scripted answer: the lines it writes, then how it ends; or an error to start with.
struct ScriptedRun {
  std::vector<std::pair<StreamKind, std::string>> lines;
  std::optional<int32_t> exitCode = 0;
  ScriptedEnd end = ScriptedEnd::Exits;
  std::optional<AppError> startError;

  static ScriptedRun prints(std::string out, int32_t code = 0);
  static ScriptedRun not_found(std::string program);
};

// Answers each run from a script; a program without a script is not found. Every run is recorded.
class ScriptedRunner final : public CommandRunner {
 public:
  // Answers runs of `program` (as given, or its file name) whose arguments are `args` (any when
  // absent). The latest matching script wins.
  void on(std::string program, ScriptedRun run,
          std::optional<std::vector<std::string>> args = std::nullopt);
  std::vector<CommandSpec> calls() const;

  Task<Result<CommandOutput>> run(CommandSpec spec, const CancelReceiver* cancel) override;

 private:
  struct Entry {
    std::string program;
    std::optional<std::vector<std::string>> args;
    ScriptedRun run;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> scripts_;
  std::vector<CommandSpec> calls_;
};

}  // namespace qo::process
