#include "checks/env_vars_check.h"

#include <system_error>

#include "machine/env_sources.h"
#include "machine/new_session.h"
#include "machine/program.h"

namespace qo::checks {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLeftArrow = " \u2190 ";

struct ProfileSource {
  std::string name;  // the watched name as listed
  std::string location;
};

// The profile lines that set a watched name, in file order and then line order; a file that
// cannot be decoded is noted in `skipped`.
std::vector<ProfileSource> scan_profiles(const platform::Files& files,
                                         const std::vector<std::string>& watched,
                                         const std::optional<fs::path>& home,
                                         const platform::Environment& env,
                                         std::vector<std::string>& skipped) {
  std::vector<ProfileSource> sources;
  for (const fs::path& file : machine::powershell_profile_paths(files, home, env)) {
    machine::ProfileScan scan = machine::scan_profile_lines(files, file, watched);
    if (scan.status == machine::ProfileReadStatus::Undecodable) {
      skipped.push_back(machine::display_path(file, home) + ": skipped, not UTF-8 or UTF-16 text");
    } else if (scan.status == machine::ProfileReadStatus::TooLarge) {
      skipped.push_back(machine::display_path(file, home) + ": skipped, larger than 16 MiB");
    }
    for (const auto& hit : scan.hits)
      sources.push_back({hit.name, machine::display_location(file, home, hit.line)});
  }
  return sources;
}

// The values of a registry key as the run read them (`none` for a missing key); a store that
// cannot be read gives none and is noted in `skipped` (its error names the store, never its
// content), so the other sources still count.
const process::EnvMap& readable_values(const Result<process::EnvMap>& read,
                                       std::string_view location, const process::EnvMap& none,
                                       std::vector<std::string>& skipped) {
  if (read.ok()) return *read;
  if (read.error().io_code() != std::errc::no_such_file_or_directory) {
    skipped.push_back(std::string(location) + ": not read: " + read.error().message());
  }
  return none;
}

}  // namespace

CheckOutcome check_env_vars(const CheckContext& ctx) {
  const auto& watched = ctx.config.envVarsToInspect;
  std::vector<std::string> skipped;
  const process::EnvMap none;
  const machine::StoredEnv& stored = ctx.session->stored();
  const process::EnvMap& user =
      readable_values(stored.user(), machine::kUserEnvLocation, none, skipped);
  const process::EnvMap& machine_values =
      readable_values(stored.machine(), machine::kMachineEnvLocation, none, skipped);
  const auto home = ctx.folders->home();
  const auto profile_sources = scan_profiles(*ctx.files, watched, home, *ctx.env, skipped);

  const auto user_found = machine::lookup_env_values(user, watched);
  const auto machine_found = machine::lookup_env_values(machine_values, watched);

  std::vector<EnvVarFinding> findings;
  for (std::size_t i = 0; i < watched.size(); ++i) {
    const std::string& name = watched[i];
    EnvVarFinding finding;
    finding.name = name;
    std::optional<std::string> first_value;
    if (auto value = ctx.env->get(name)) {
      finding.presentInSession = true;
      finding.sources.push_back({EnvVarSourceKind::Process, "process"});
      first_value = std::move(value);
    }
    if (const auto& value = user_found[i]) {
      finding.sources.push_back(
          {EnvVarSourceKind::UserRegistry, std::string(machine::kUserEnvLocation)});
      if (!first_value) first_value = std::move(value);
    }
    if (const auto& value = machine_found[i]) {
      finding.sources.push_back(
          {EnvVarSourceKind::MachineRegistry, std::string(machine::kMachineEnvLocation)});
      if (!first_value) first_value = std::move(value);
    }
    for (const auto& source : profile_sources) {
      if (source.name == name)
        finding.sources.push_back({EnvVarSourceKind::ShellRc, source.location});
    }
    // Only the masked form ever leaves this function.
    if (first_value) finding.valueMasked = machine::mask_value(*first_value);
    findings.push_back(std::move(finding));
  }

  std::vector<std::string> conflicts;
  for (const auto& f : findings)
    if (!f.sources.empty() && machine::is_conflicting_env_var_name(f.name))
      conflicts.push_back(f.name);

  CheckResult result;
  if (conflicts.empty()) {
    result = CheckResult::make(CheckStatus::Pass, "env_vars.clean");
  } else {
    std::string joined;
    for (size_t i = 0; i < conflicts.size(); ++i) joined += (i ? ", " : "") + conflicts[i];
    result = CheckResult::make(CheckStatus::Warn, "env_vars.conflicts");
    result.param("names", joined);
    // The clean-up names variables in command lines, so it takes only plain identifiers; the
    // others are left to the instructions.
    std::vector<std::string> removable;
    for (const auto& name : conflicts) {
      if (machine::is_valid_env_var_name(name)) removable.push_back(name);
    }
    if (!removable.empty()) result.fix(fix::CleanEnvVars{removable});
    result.fix(fix::Instructions{"checks:env_vars.instructions.windows", {{"names", joined}}});
    result.fix(fix::Rerun{});
  }
  for (const auto& f : findings)
    for (const auto& source : f.sources)
      result.detail(f.name + std::string(kLeftArrow) + source.location);
  for (auto& line : skipped) result.detail(std::move(line));
  for (const auto& name : conflicts) {
    if (!machine::is_valid_env_var_name(name))
      result.detail(name +
                    ": not a plain variable name; the clean-up leaves it to be removed by hand");
  }
  return CheckOutcome(std::move(result), std::move(findings));
}

}  // namespace qo::checks
