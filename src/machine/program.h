#pragma once

// Where an executable is (the program's own PATH, the PATH a new terminal would get, known extra
// folders) and what it says when asked for its version in a freshly opened session. Shared by the
// node, npm, tool and Windows Terminal checks and by install planning.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/runtime.h"
#include "machine/new_session.h"
#include "machine/version.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "process/command_runner.h"

namespace qo::machine {

struct ProgramLocation {
  std::filesystem::path path;
  // False only when the program was found in one of the extra folders, not on a PATH.
  bool onPath = false;
};

// The program on the PATH of the program's own environment, then on the PATH of the new
// `session`, then in `extra` folders (name.cmd, name.exe, name.bat, then the bare name), each
// looked for in the session's files.
std::optional<ProgramLocation> locate_program(const NewSession& session, std::string_view name,
                                              const std::vector<std::filesystem::path>& extra);

// The texts of a run are as the program printed them: whoever shows them masks them whole (the
// check runner), as a mask that cut a secret first would leave its tail in view.
namespace version_run {
// Exit code 0 within the limit: the first non-blank output line and its version.
struct Ran {
  std::string line;
  std::optional<SemVersion> version;
};
// It ran and failed, hung past its limit, or could not be started for a reason other than
// being missing. `text` is at most the last 5 output lines (or the error).
struct Failed {
  std::optional<int32_t> exitCode;
  bool timedOut = false;
  std::string text;
};
struct NotFound {};
}  // namespace version_run

using VersionRun = std::variant<version_run::Ran, version_run::Failed, version_run::NotFound>;

// The version text of a run: the canonical version of a `Ran` ("v20.11.1" gives "20.11.1"), or
// its line when that holds no version; nothing for the other outcomes.
std::optional<std::string> version_text(const VersionRun& run);

// Runs `program` with `args` the way a newly opened terminal would (in the environment of the new
// `session`, resolved on its PATH), falling back to the program's own environment when the
// session's environment cannot be built or the run in it fails to start. The session outlives
// the run.
Task<VersionRun> run_in_fresh_session(process::CommandRunner& runner, const NewSession& session,
                                      std::string program, std::vector<std::string> args,
                                      std::chrono::milliseconds limit);

// "{path} --version" in a new session under `limit`.
Task<VersionRun> run_version_command(process::CommandRunner& runner, const NewSession& session,
                                     const std::filesystem::path& executable,
                                     std::chrono::milliseconds limit);

// Node.js installs outside any PATH: "{LOCALAPPDATA}/Programs/nodejs/node.exe",
// "{ProgramFiles}/nodejs/node.exe", "{ProgramFiles(x86)}/nodejs/node.exe"; where such a path is
// a folder instead, the "bin/node" of each of its entries, highest version first. The folders are
// those `env` names. Blocking.
std::vector<std::filesystem::path> find_node_installs(const platform::Files& files,
                                                      const platform::Environment& env);

// A path as display text (invalid UTF-8 replaced by U+FFFD).
std::string path_text(const std::filesystem::path& path);

}  // namespace qo::machine
