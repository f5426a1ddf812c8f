#include "app/app_state.h"

#include <system_error>

#include "core/build_info.h"
#include "core/logging.h"
#include "machine/env_sources.h"
#include "machine/existing_paths.h"
#include "machine/secret_sources.h"
#include "remediate/codex_config.h"

namespace qo::app {

config::LoadedConfig config_snapshot(const AppState& state) {
  return config::config_snapshot(state.config);
}

Result<std::shared_ptr<AppState>> setup_app(HostFacilities host) {
  auto loaded = config::load_settings(*host.files, host.resource_dir, host.folders->config_dir());
  if (!loaded) return std::move(loaded).error();
  // A copy of config.toml that a write killed before its rename left holds the key in clear.
  remediate::remove_abandoned_codex_config_copies(*host.files, loaded->config,
                                                  host.folders->home());
  // So does a copy of a PowerShell profile (or of its backup) that a clean-up killed before its
  // rename left.
  for (const auto& profile :
       machine::powershell_profile_candidates(host.folders->home(), *host.env)) {
    host.files->remove_abandoned_temp_files(profile);
  }
  // A download that was killed left its partial file; no later download of that name may be
  // needed to take it away.
  if (const auto downloads = host.folders->downloads_dir()) {
    host.files->remove_abandoned_partial_files(*downloads);
  }

  const auto proxies = net::HttpEnvironment::from(*host.env);
  auto http_client = net::general_client_builder().build(proxies, *host.files);
  if (!http_client) return std::move(http_client).error();
  auto gateway_client = net::gateway_client_builder().build(proxies, *host.files);
  if (!gateway_client) return std::move(gateway_client).error();

  auto secrets = std::make_shared<LearnedSecrets>(machine::settings_and_environment_secrets(
      loaded->config, *host.env, machine::PathsOnMachine(*host.files, host.folders->home())));
  auto telemetry = std::make_shared<telemetry::Telemetry>(loaded->config.telemetry, secrets,
                                                          *http_client, host.runtime);
  auto jobs = std::make_shared<install::JobRegistry>();
  auto state = std::make_shared<AppState>(std::move(loaded).value(), secrets, std::move(jobs),
                                          telemetry, std::move(http_client).value(),
                                          std::move(gateway_client).value(), std::move(host));
  state->log_mask =
      log::ScopedRecordMask([secrets](std::string_view message) { return secrets->mask(message); });

  const auto logger = log::get(log::kApp);
  if (telemetry->configured()) {
    state->runtime().spawn(
        telemetry::telemetry_loop(telemetry, state->host.clock, telemetry->flush_interval()));
    logger->info("telemetry periodic flush every {}s", telemetry->flush_interval().count());
  }
  logger->info("quorvalent-onboarding {} started", kAppVersion);
  // Last: the start's own records above need not wait for it.
  std::optional<std::filesystem::path> codex_config;
  if (auto path =
          remediate::codex_config_path(state->config.snapshot(), state->host.folders->home());
      path.ok()) {
    codex_config = std::move(path).value();
  }
  state->machine_reading.start(*state, std::move(codex_config));
  return state;
}

HostFacilities host_facilities(Runtime& runtime, EventEmitter& events,
                               std::shared_ptr<const platform::Environment> env,
                               std::optional<std::filesystem::path> log_dir) {
  auto folders = std::make_shared<platform::HostKnownFolders>(env);
  if (!log_dir) log_dir = folders->log_dir();
  auto registry = platform::host_registry(*env, *folders);
  auto opener = std::make_shared<platform::DesktopOpener>(env);
  return HostFacilities{.runtime = runtime,
                        .events = events,
                        .registry = std::move(registry),
                        .folders = std::move(folders),
                        .opener = std::move(opener),
                        .clock = platform::host_clock(),
                        .resource_dir = platform::executable_dir(),
                        .log_dir = std::move(log_dir),
                        .env = env,
                        .files = platform::host_files(),
                        .runner = std::make_shared<process::HostCommandRunner>(runtime, env)};
}

}  // namespace qo::app
