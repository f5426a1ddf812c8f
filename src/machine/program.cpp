/*
 * Finds a program on disk, runs it, and sorts what happened into one of three outcomes: it ran, it
 * failed, or it was not found. Lookup goes through the caller's own environment, then the new
 * session's, then extra folders, and stops at the first hit. Running takes the session's
 * environment first and keeps a second command spec ready for the inherited one; whichever attempt
 * counts ends in the same sorting step. A separate search looks for Node.js below folders named by
 * environment variables and runs nothing.
 */
#include "machine/program.h"

#include <algorithm>

#include "core/logging.h"
#include "core/text.h"
#include "platform/program_lookup.h"
#include "process/fresh_env.h"
#include "process/run_command.h"

namespace qo::machine {
namespace {

namespace fs = std::filesystem;

// The first line that is not blank, trimmed; empty when there is none.
std::string first_non_blank_line(std::string_view output) {
  for (std::string_view line : text::lines(output)) {
    std::string_view trimmed = text::trim(line);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return {};
}

// An error from the runner has no exit code to report, so its message becomes the text. A finished
// command counts as `Ran` only with exit code 0 and no timeout; a missing exit code is a failure
// too.
VersionRun sort_outcome(const Result<process::CommandOutput>& outcome) {
  if (!outcome.ok()) {
    if (outcome.error().kind() == AppError::Kind::CommandNotFound) return version_run::NotFound{};
    return version_run::Failed{std::nullopt, false, outcome.error().message()};
  }
  const process::CommandOutput& out = *outcome;
  if (!out.exitCode || *out.exitCode != 0 || out.timedOut) {
    // Standard error goes last, so when the text is cut to its final lines, those of standard
    // error are kept first.
    const std::string both = out.stdout + "\n" + out.stderr;
    return version_run::Failed{out.exitCode, out.timedOut,
                               process::last_output_lines(text::trim(both))};
  }
  std::string line = first_non_blank_line(out.stdout);
  if (line.empty()) line = first_non_blank_line(out.stderr);
  // The version is parsed before `line` is moved into the result on the next statement.
  auto version = parse_version(line);
  return version_run::Ran{std::move(line), std::move(version)};
}

// The "bin/node" executables of the entries of a folder, highest version first, entries without
// a version last, ties by name.
std::vector<fs::path> versioned_installs(const platform::Files& files, const fs::path& folder) {
  struct Found {
    fs::path path;
    std::optional<SemVersion> version;
  };
  const auto entries = files.list_folder(folder);
  if (!entries.ok()) return {};
  std::vector<Found> found;
  for (const platform::FolderEntry& entry : *entries) {
    fs::path node = folder / entry.name / "bin" / "node";
    if (platform::file_kind(files, node) != platform::FileKind::File) continue;
    // Only the text to parse is made valid UTF-8; the path keeps the entry's name as listed.
    found.push_back({node, parse_version(text::valid_utf8(entry.name))});
  }
  // Entries "v18.20.0", "current" and "v20.11.1" come out as v20.11.1, v18.20.0, current. The
  // comparison ignores names, so equal entries stay in the order the folder listing gave.
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    if (a.version && b.version) return *a.version > *b.version;
    return a.version.has_value() && !b.version.has_value();
  });
  std::vector<fs::path> paths;
  for (auto& f : found) paths.push_back(std::move(f.path));
  return paths;
}

}  // namespace

std::string path_text(const fs::path& path) {
  return text::valid_utf8(path.string());
}

std::optional<ProgramLocation> locate_program(const NewSession& session, std::string_view name,
                                              const std::vector<fs::path>& extra) {
  const platform::Files& files = session.files();
  const platform::Environment& env = session.own();
  if (auto own = platform::search_env_path(files, name, env)) return ProgramLocation{*own, true};
  // A session environment that cannot be built costs only this step: the extra folders are still
  // searched.
  if (const auto& fresh = session.env(); !fresh.ok()) {
    log::get(log::kChecks)
        ->warn("fresh session environment unavailable: {}", fresh.error().message());
  } else if (auto found = session.find_on_path(name)) {
    return ProgramLocation{*found, true};
  }
  if (auto found = process::find_executable(files, name, extra, env)) {
    return ProgramLocation{found->path, found->on_path};
  }
  return std::nullopt;
}

std::optional<std::string> version_text(const VersionRun& run) {
  if (const auto* ran = std::get_if<version_run::Ran>(&run)) {
    // A run that printed nothing and has no version gives an empty string here, not nothing.
    return ran->version ? ran->version->to_string() : ran->line;
  }
  return std::nullopt;
}

Task<VersionRun> run_in_fresh_session(process::CommandRunner& runner, const NewSession& session,
                                      std::string program, std::vector<std::string> args,
                                      std::chrono::milliseconds limit) {
  // Copies `program` and `args`, which leaves the fallback untouched when `spec` is changed and
  // moved away below.
  process::CommandSpec inherited(program, args);
  inherited.timeout = limit;

  std::optional<AppError> fresh_failure;
  const auto& fresh = session.env();
  if (fresh.ok()) {
    process::CommandSpec spec = inherited;
    if (!process::has_path_separator(program)) {
      auto resolved = session.find_on_path(program);
      // Not on the PATH a new terminal gets: the terminal would not find it either.
      if (!resolved) co_return version_run::NotFound{};
      spec.program = resolved->string();
    }
    spec.whole_env = session.shared_env();
    auto outcome = co_await runner.run(std::move(spec));
    // A non-zero exit or a timeout arrives as an ok outcome and is final, so a command that ran is
    // not run again. Other errors lead to the second attempt, which gets the full `limit` anew.
    if (outcome.ok() || outcome.error().kind() == AppError::Kind::CommandNotFound) {
      co_return sort_outcome(outcome);
    }
    fresh_failure = outcome.error();
  } else {
    fresh_failure = fresh.error();
  }
  log::get(log::kChecks)
      ->debug("fresh-session run of {} failed ({}); using inherited env", program,
              fresh_failure->message());
  auto outcome = co_await runner.run(std::move(inherited));
  co_return sort_outcome(outcome);
}

// The path's text and the arguments are passed by value and live in the coroutine, so `executable`
// may go once this returns; `runner` and `session` are held by reference and must outlive the
// task.
Task<VersionRun> run_version_command(process::CommandRunner& runner, const NewSession& session,
                                     const fs::path& executable, std::chrono::milliseconds limit) {
  return run_in_fresh_session(runner, session, path_text(executable), {"--version"}, limit);
}

std::vector<fs::path> find_node_installs(const platform::Files& files,
                                         const platform::Environment& env) {
  std::vector<fs::path> candidates;
  // An unset variable adds no candidate, and the order of these three blocks is the order of the
  // result.
  if (auto local = env.get("LOCALAPPDATA"))
    candidates.push_back(fs::path(*local) / "Programs" / "nodejs" / "node.exe");
  if (auto pf = env.get("ProgramFiles"))
    candidates.push_back(fs::path(*pf) / "nodejs" / "node.exe");
  if (auto pf86 = env.get("ProgramFiles(x86)"))
    candidates.push_back(fs::path(*pf86) / "nodejs" / "node.exe");

  std::vector<fs::path> installs;
  for (const auto& candidate : candidates) {
    const auto kind = platform::file_kind(files, candidate);
    if (kind == platform::FileKind::File) {
      installs.push_back(candidate);
    } else if (kind == platform::FileKind::Folder) {
      for (auto& p : versioned_installs(files, candidate)) installs.push_back(std::move(p));
    }
  }
  return installs;
}

}  // namespace qo::machine
