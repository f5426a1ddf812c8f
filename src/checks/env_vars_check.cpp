#include "checks/env_vars_check.h"

#include "machine/env_sources.h"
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

// The values of a registry key; a store that cannot be read gives none and is noted in `skipped`
// (its error names the store, never its content), so the other sources still count.
std::map<std::string, std::string> readable_values(const platform::RegistryReader& registry,
                                                   platform::RegistryRoot root,
                                                   std::string_view key, std::string_view location,
                                                   std::vector<std::string>& skipped) {
  auto values = machine::read_environment_values(registry, root, key);
  if (values.ok()) return std::move(values).value();
  skipped.push_back(std::string(location) + ": not read: " + values.error().message());
  return {};
}

}  // namespace

CheckOutcome check_env_vars(const CheckContext& ctx) {
  const auto& watched = ctx.config.envVarsToInspect;
  std::vector<std::string> skipped;
  const auto user =
      readable_values(*ctx.registry, platform::RegistryRoot::CurrentUser,
                      platform::kUserEnvironmentKey, machine::kUserEnvLocation, skipped);
  const auto machine_values =
      readable_values(*ctx.registry, platform::RegistryRoot::LocalMachine,
                      platform::kMachineEnvironmentKey, machine::kMachineEnvLocation, skipped);
  const auto home = ctx.folders->home();
  const auto profile_sources = scan_profiles(*ctx.files, watched, home, *ctx.env, skipped);

  std::vector<EnvVarFinding> findings;
  for (const std::string& name : watched) {
    EnvVarFinding finding;
    finding.name = name;
    std::optional<std::string> first_value;
    if (auto value = ctx.env->get(name)) {
      finding.presentInSession = true;
      finding.sources.push_back({EnvVarSourceKind::Process, "process"});
      first_value = std::move(value);
    }
    if (auto value = machine::lookup_env_value(user, name)) {
      finding.sources.push_back(
          {EnvVarSourceKind::UserRegistry, std::string(machine::kUserEnvLocation)});
      if (!first_value) first_value = std::move(value);
    }
    if (auto value = machine::lookup_env_value(machine_values, name)) {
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
