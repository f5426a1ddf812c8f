/*
 * Checks one configured command-line tool: whether it is installed, reachable through PATH and
 * able to report its version. check_tool asks npm for its global prefix, adds that program folder
 * to the lookup, runs the version command on what was found and lets tool_result pick one status
 * from both findings. The same facts also fill a ToolInfo that travels beside the result, so a
 * failing check still tells what was found.
 */
#include "checks/tools.h"

#include "core/text.h"
#include "machine/npm_prefix.h"
#include "machine/program.h"
#include "platform/program_lookup.h"

namespace qo::checks {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds kToolVersionLimit{12};

// Everything but Codex maps to ClaudeCode, so a further tool kind needs its own branch here.
InstallTarget install_target(config::ToolKind kind) {
  return kind == config::ToolKind::Codex ? InstallTarget::Codex : InstallTarget::ClaudeCode;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// The folder of a Node.js install that is not on the program's PATH, when there is one: the hint
// offered when a launcher cannot find node.
std::optional<std::string> node_folder_hint(const platform::Files& files,
                                            const platform::Environment& env) {
  // With node already reachable on PATH there is no folder to suggest, and the search for installs
  // is spared.
  if (platform::search_env_path(files, "node", env)) return std::nullopt;
  for (const auto& candidate : machine::find_node_installs(files, env)) {
    if (candidate.has_parent_path()) return machine::path_text(candidate.parent_path());
  }
  return std::nullopt;
}

// Blocking: it may look for Node.js installs.
CheckResult broken_tool_result(config::ToolKind kind, const machine::version_run::Failed& failed,
                               const platform::Files& files, const platform::Environment& env) {
  CheckResult result = CheckResult::make(CheckStatus::Fail, "tool.broken");
  if (failed.exitCode) result.param("exitCode", std::to_string(*failed.exitCode));
  if (failed.timedOut) result.param("timedOut", "true");
  for (std::string_view line : text::lines(failed.text)) {
    std::string_view trimmed = text::trim(line);
    if (!trimmed.empty()) result.detail(std::string(trimmed));
  }
  // The PATH repair is offered only when the output blames a missing node and an install off PATH
  // was found. It goes ahead of the install and rerun fixes, which are added in either case.
  if (output_says_node_missing(failed.text)) {
    result.param("nodeMissing", "true");
    if (auto dir = node_folder_hint(files, env)) {
      result.param("nodeDir", *dir);
      result.fix(fix::RepairPath{*dir});
    }
  }
  result.fix(fix::Install{install_target(kind)});
  result.fix(fix::Rerun{});
  return result;
}

CheckResult not_on_path_result(const config::ToolSpec& spec, const fs::path& found,
                               const std::optional<std::string>& npm_global_bin) {
  std::string dir;
  // npm's program folder wins over the folder of the found file; with neither, dir stays empty and
  // no PATH repair is offered.
  if (npm_global_bin) {
    dir = *npm_global_bin;
  } else if (found.has_parent_path()) {
    dir = machine::path_text(found.parent_path());
  }
  CheckResult result = CheckResult::make(CheckStatus::Fail, "tool.not_on_path");
  result.param("dir", dir).detail(machine::path_text(found));
  if (!dir.empty()) result.fix(fix::RepairPath{dir});
  result.fix(fix::Instructions{"checks:tool.instructions.not_on_path",
                               {{"dir", dir}, {"tool", spec.displayName}}});
  result.fix(fix::Rerun{});
  return result;
}

// What a tool's lookup and version run come to, before the common params. Blocking: a broken
// tool's result may look for Node.js installs.
CheckResult tool_result(const config::ToolSpec& spec, config::ToolKind kind,
                        const std::optional<machine::ProgramLocation>& located,
                        const std::optional<machine::VersionRun>& run,
                        const std::optional<std::string>& npm_bin, const platform::Files& files,
                        const platform::Environment& env) {
  // run holds a value exactly when located does, so this test must come before run is dereferenced
  // below.
  if (!located) {
    return CheckResult::make(CheckStatus::Fail, "tool.missing")
        .fix(fix::Install{install_target(kind)});
  }
  // Decided before the run is looked at: a tool off PATH fails even when its version command
  // worked.
  if (!located->onPath) return not_on_path_result(spec, located->path, npm_bin);
  if (std::holds_alternative<machine::version_run::Ran>(*run)) {
    return CheckResult::make(CheckStatus::Pass, "tool.ok")
        .detail(spec.binary + " " + join(spec.versionArgs, " ") + ": " +
                machine::version_text(*run).value_or(""));
  }
  if (std::holds_alternative<machine::version_run::NotFound>(*run)) {
    return CheckResult::make(CheckStatus::Fail, "tool.missing")
        .fix(fix::Install{install_target(kind)});
  }
  // Failed is the one alternative left here; std::get would throw if the variant held another.
  return broken_tool_result(kind, std::get<machine::version_run::Failed>(*run), files, env);
}

}  // namespace

// Needs both a mention of node and a phrase of absence, in any ASCII letter case. "'node' is not
// recognized" matches, and so does "env: node: No such file or directory", which is lowered before
// the search; "module not found" alone does not, as it names no node.
bool output_says_node_missing(std::string_view output) {
  const std::string lowered = text::to_lower_ascii(output);
  auto has = [&](std::string_view s) { return lowered.find(s) != std::string::npos; };
  const bool names_node = has("\"node\"") || has("'node'") || has("node:");
  const bool says_missing = has("not recognized") || has("not found") || has("no such file");
  return names_node && says_missing;
}

Task<CheckOutcome> check_tool(const CheckContext& ctx, config::ToolKind kind) {
  const std::string tool_id(json::enum_name(kind));
  const config::ToolSpec* spec = nullptr;
  for (const auto& t : ctx.config.tools) {
    // The first entry of this kind counts; later duplicates are ignored.
    if (t.id == kind) {
      spec = &t;
      break;
    }
  }
  if (!spec) {
    co_return CheckResult::make(CheckStatus::Skipped, "tool.not_configured")
        .param("toolId", tool_id);
  }

  ToolInfo info;
  info.id = kind;
  // npm's launchers live in the program folder of its global prefix, not always the prefix.
  const std::optional<std::string> prefix = co_await machine::query_npm_prefix(
      ctx.runtime, *ctx.runner, *ctx.folders, *ctx.files, *ctx.env);
  std::optional<std::string> npm_bin;
  std::vector<fs::path> extra;
  // Without a prefix the lookup gets no extra folder, and npmGlobalBin stays empty.
  if (prefix) {
    extra.push_back(platform::npm_program_folder(*prefix));
    npm_bin = machine::path_text(extra.back());
  }
  info.npmGlobalBin = npm_bin;

  // The closure holds references only, so it is trivially destructible, as closures written inside
  // a co_await expression have to be here. The locals it refers to stay alive while this coroutine
  // waits.
  auto located = co_await run_blocking(ctx.runtime, [&ctx, &spec, &extra] {
    return machine::locate_program(*ctx.session, spec->binary, extra);
  });
  std::optional<machine::VersionRun> run;
  if (located) {
    run = co_await machine::run_in_fresh_session(
        *ctx.runner, *ctx.session, machine::path_text(located->path), spec->versionArgs,
        std::chrono::duration_cast<std::chrono::milliseconds>(kToolVersionLimit));
  }

  // A broken tool's result may look for Node.js installs on the disk.
  auto judged = [&] {
    return tool_result(*spec, kind, located, run, npm_bin, *ctx.files, *ctx.env);
  };
  CheckResult result = co_await run_blocking(ctx.runtime, judged);

  result.param("tool", spec->displayName).param("toolId", tool_id);
  if (located) result.param("path", machine::path_text(located->path));
  if (run) {
    if (auto version = machine::version_text(*run)) result.param("version", *version);
  }

  // Installed means found, not working: a broken or off-PATH tool has installed set to true beside
  // a failing result.
  info.installed = located.has_value();
  info.version = run ? machine::version_text(*run) : std::nullopt;
  info.path =
      located ? std::optional<std::string>(machine::path_text(located->path)) : std::nullopt;
  info.onPath = located && located->onPath;
  // Both are moved from here, so params and tool facts must be complete by this point.
  CheckOutcome outcome(std::move(result), std::move(info));
  co_return outcome;
}

}  // namespace qo::checks
