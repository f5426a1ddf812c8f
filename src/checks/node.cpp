/*
 * Decides whether Node.js and npm can be started and, if not, which remedies to offer. Both checks
 * take the same path: look the program up in the session, run its version command under the
 * context's time limit, then turn the run's outcome into a result with params, details and fixes.
 * Only the Node.js check searches further when the lookup finds nothing, and only it compares the
 * version with a configured minimum. The coroutines keep a reference to the context, so the caller
 * must keep it alive until they finish.
 */
#include "checks/node.h"

#include "core/logging.h"
#include "core/text.h"
#include "machine/builtin_sources.h"

namespace qo::checks {
namespace {

// Hands the fixes over in list order, after those the result already holds: a result from
// add_run_failure_params gets its rerun before the install fixes.
CheckResult with_fixes(CheckResult result, std::vector<FixAction> fixes) {
  for (auto& f : fixes) result.fix(std::move(f));
  return result;
}

}  // namespace

std::vector<FixAction> node_install_fixes(const std::vector<config::MirrorEntry>& node_dist) {
  auto blank = [](const std::string& s) { return text::trim(s).empty(); };
  std::optional<std::string> page;
  for (const auto& entry : node_dist) {
    // A blank page counts as none, so an official entry without one does not end the search; the
    // second pass then takes another entry's page.
    if (entry.id == "official" && !blank(entry.downloadPage)) {
      page = entry.downloadPage;
      break;
    }
  }
  if (!page) {
    for (const auto& entry : node_dist) {
      if (!blank(entry.downloadPage)) {
        page = entry.downloadPage;
        break;
      }
    }
  }
  // With an empty list or only blank pages the built-in page steps in, so page holds a value by
  // the time it is dereferenced below.
  if (!page) page = machine::official_node_download_page();
  return {fix::Install{InstallTarget::Node},
          fix::OpenUrl{std::string(text::trim(*page)), "node_download"}};
}

CheckResult add_run_failure_params(std::string code, const machine::version_run::Failed& failed) {
  CheckResult result = CheckResult::make(CheckStatus::Fail, std::move(code));
  // Absent facts add no param: a run without an exit code leaves exitCode out.
  if (failed.exitCode) result.param("exitCode", std::to_string(*failed.exitCode));
  if (failed.timedOut) result.param("timedOut", "true");
  for (std::string_view line : text::lines(failed.text)) {
    std::string_view trimmed = text::trim(line);
    if (!trimmed.empty()) result.detail(std::string(trimmed));
  }
  result.fix(fix::Rerun{});
  return result;
}

CheckResult node_not_on_path_result(const std::filesystem::path& node,
                                    const machine::VersionRun& run) {
  const std::string path = machine::path_text(node);
  // A bare file name has no parent folder, and dir is then empty.
  const std::string dir =
      node.has_parent_path() ? machine::path_text(node.parent_path()) : std::string();
  CheckResult result = CheckResult::make(CheckStatus::Fail, "node.not_on_path");
  result.param("path", path).param("dir", dir);
  // The version is extra information here: when the run yields none the param is left out, and the
  // result is node.not_on_path either way.
  if (auto version = machine::version_text(run)) result.param("version", *version);
  result.detail(path);
  result.fix(fix::RepairPath{dir});
  result.fix(
      fix::Instructions{"checks:node.instructions.not_on_path", {{"dir", dir}, {"path", path}}});
  result.fix(fix::Rerun{});
  return result;
}

Task<CheckOutcome> check_node(const CheckContext& ctx) {
  const auto& requirements = ctx.config.requirements;
  const auto& node_dist = ctx.config.mirrors.nodeDist;
  // Lookups touch the disk: on the blocking pool.
  auto located = co_await run_blocking(
      ctx.runtime, [&ctx] { return machine::locate_program(*ctx.session, "node", {}); });
  if (!located) {
    const auto installs = co_await run_blocking(
        ctx.runtime, [&ctx] { return machine::find_node_installs(*ctx.files, *ctx.env); });
    if (installs.empty()) {
      co_return with_fixes(CheckResult::make(CheckStatus::Fail, "node.missing"),
                           node_install_fixes(node_dist));
    }
    // Only the first install found is run and reported, even when there are several.
    machine::VersionRun run = co_await machine::run_version_command(
        *ctx.runner, *ctx.session, installs.front(), ctx.version_run_limit);
    co_return node_not_on_path_result(installs.front(), run);
  }

  const std::filesystem::path& path = located->path;
  machine::VersionRun run =
      co_await machine::run_version_command(*ctx.runner, *ctx.session, path, ctx.version_run_limit);
  CheckResult result;
  // The lookup gave a path, yet the run can still answer NotFound; that is treated like a failed
  // lookup.
  if (std::holds_alternative<machine::version_run::NotFound>(run)) {
    result = with_fixes(CheckResult::make(CheckStatus::Fail, "node.missing"),
                        node_install_fixes(node_dist));
  } else if (const auto* failed = std::get_if<machine::version_run::Failed>(&run)) {
    result =
        with_fixes(add_run_failure_params("node.broken", *failed), node_install_fixes(node_dist));
  } else {
    const auto& ran = std::get<machine::version_run::Ran>(run);
    const auto minimum = machine::parse_version(requirements.nodeMinVersion);
    auto log = log::get(log::kChecksNode);
    // Too old only when both versions could be read. With a minimum of 18.0.0, version 16.20.2
    // fails while 18.0.0 itself passes, since the test is strictly less.
    if (ran.version && minimum && *ran.version < *minimum) {
      result = with_fixes(CheckResult::make(CheckStatus::Fail, "node.too_old"),
                          node_install_fixes(node_dist));
    } else {
      // A version or minimum that cannot be read is logged, and the check still passes.
      if (ran.version && !minimum) {
        log->warn("nodeMinVersion {} is not a version; skipping comparison",
                  requirements.nodeMinVersion);
      } else if (!ran.version) {
        log->warn("node --version output not understood: {}", ran.line);
      }
      result = CheckResult::make(CheckStatus::Pass, "node.ok");
    }
    result.param("version", machine::version_text(run).value_or(""))
        .param("minVersion", requirements.nodeMinVersion)
        .param("recommended", requirements.nodeRecommendedLts)
        .detail("node --version: " + ran.line);
  }
  // Set for all three outcomes, so a missing or broken result also names the file that was tried.
  result.param("path", machine::path_text(path));
  co_return result;
}

Task<CheckOutcome> check_npm(const CheckContext& ctx) {
  const auto& node_dist = ctx.config.mirrors.nodeDist;
  auto located = co_await run_blocking(
      ctx.runtime, [&ctx] { return machine::locate_program(*ctx.session, "npm", {}); });
  // npm gets no second search for installs: a failed lookup ends the check here. The fixes are
  // those for Node.js, whose installer brings npm along.
  if (!located) {
    co_return with_fixes(CheckResult::make(CheckStatus::Fail, "npm.missing"),
                         node_install_fixes(node_dist));
  }
  machine::VersionRun run = co_await machine::run_version_command(
      *ctx.runner, *ctx.session, located->path, ctx.version_run_limit);
  CheckResult result;
  if (std::holds_alternative<machine::version_run::NotFound>(run)) {
    result = with_fixes(CheckResult::make(CheckStatus::Fail, "npm.missing"),
                        node_install_fixes(node_dist));
  } else if (const auto* failed = std::get_if<machine::version_run::Failed>(&run)) {
    result =
        with_fixes(add_run_failure_params("npm.broken", *failed), node_install_fixes(node_dist));
  } else {
    // No minimum applies to npm, so a completed run passes even when its version cannot be read;
    // the param is then empty.
    result = CheckResult::make(CheckStatus::Pass, "npm.ok");
    result.param("version", machine::version_text(run).value_or(""));
  }
  result.param("path", machine::path_text(located->path));
  co_return result;
}

}  // namespace qo::checks
