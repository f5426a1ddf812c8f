#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json_record.h"

namespace qo::process {

// The two output streams of a program.
enum class StreamKind { Stdout, Stderr };

// Receives each output line the moment it is read (line ends removed, text already valid UTF-8).
using LineSink = std::function<void(StreamKind stream, const std::string& line)>;

// Which processes a run ends.
enum class EndScope {
  // On a time-out or a cancel: the program's process tree, as far as it can be found (its process
  // group and the descendants still linked to it). A quick start, for the many short runs.
  Tree,
  // Whatever way the run ends (exit, time-out, cancel), before its outcome is answered: every
  // process the program started, even one in a session of its own or one whose parent has ended.
  // Costs one small helper process per run.
  EveryProcess,
};

// One external program run.
struct CommandSpec {
  // A bare name (looked up on a PATH), a name with an extension, or a path.
  std::string program;
  std::vector<std::string> args;
  // The child's working folder; absent: the folder of the running process.
  std::optional<std::filesystem::path> cwd;
  std::chrono::milliseconds timeout{std::chrono::seconds(20)};
  // Variables set in the child, each replacing one of the same name.
  std::map<std::string, std::string> env;
  // When set, `env` is the child's whole environment and a bare name is looked up on its PATH.
  bool clear_env = false;
  // When set, the child's whole environment is this with `env` over it, and a bare name is looked
  // up on its PATH: a new session's environment of many values handed to each program it starts
  // without a copy.
  std::shared_ptr<const std::map<std::string, std::string>> whole_env;
  // When set, every output line goes here as it arrives and none is kept in the output texts.
  LineSink on_line;
  EndScope ends = EndScope::Tree;

  CommandSpec() = default;
  CommandSpec(std::string program, std::vector<std::string> args)
      : program(std::move(program)), args(std::move(args)) {}

  // A PowerShell script run without profile, prompts or execution policy.
  static CommandSpec powershell(std::string script);
};

// The outcome of a run that started. A cancelled run has no exit code and `timedOut` false.
struct CommandOutput {
  std::string stdout;  // every line received, each followed by "\n"
  std::string stderr;
  std::optional<int32_t> exitCode;  // absent after a time-out or cancel, or when waiting failed
  uint64_t durationMs = 0;
  bool timedOut = false;
};
QO_RECORD(CommandOutput, stdout, stderr, exitCode, durationMs, timedOut)

// The most output text kept per stream of one run; what comes after is dropped and the text ends
// with `kOutputCutLine`.
inline constexpr std::size_t kMaxKeptOutputBytes = 4 * 1024 * 1024;
inline constexpr const char* kOutputCutLine = "[output cut: more than 4 MiB]";

}  // namespace qo::process
