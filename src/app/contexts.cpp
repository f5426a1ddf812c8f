/*
 * Assembles, for each command that starts, the bundle of settings, services and secrets its body
 * works with, all drawn from the one AppState. Settings come from config_snapshot, and the checks,
 * installs and verification read the registry through a for_command reading, while the two repairs
 * get the shared StoreReading itself. Some makers return a reference to an object the state owns,
 * so the state must outlive the body; the command factories ensure this by holding its shared_ptr
 * while the body runs. The designated initializers must follow the field order of each context
 * type.
 */
#include "app/contexts.h"

#include "core/build_info.h"
#include "verify/terminals.h"

namespace qo::app {

checks::CheckContext make_context(AppState& state, std::type_identity<checks::CheckContext>) {
  // Taken once, so that the registry copy and the stored environment given to NewSession come from
  // the same reading. Two calls could straddle a change of the store and leave the checks
  // comparing values that never stood together.
  const StoreReading::Read stored = state.store->for_command();
  return {.config = config_snapshot(state).config,
          .http = state.http_client,
          .runtime = state.runtime(),
          .registry = stored.copy,
          .folders = state.host.folders,
          .files = state.host.files,
          .env = state.host.env,
          .session =
              std::make_shared<machine::NewSession>(stored.env, state.host.env, state.host.files),
          .runner = state.host.runner,
          .clock = state.host.clock,
          .learned = state.secrets};
}

remediate::EnvCleanupContext make_context(AppState& state,
                                          std::type_identity<remediate::EnvCleanupContext>) {
  // The registry here is the shared StoreReading and not a copy made for this command, unlike in
  // the check, install and verify contexts. The path repair below does the same.
  return {.runtime = state.runtime(),
          .runner = *state.host.runner,
          .config = config_snapshot(state).config,
          .registry = *state.store,
          .folders = *state.host.folders,
          .files = *state.host.files,
          .env = *state.host.env,
          .clock = *state.host.clock,
          .secrets = SecretMask(state.secrets)};
}

remediate::PathRepairContext make_context(AppState& state,
                                          std::type_identity<remediate::PathRepairContext>) {
  return {.runtime = state.runtime(),
          .runner = *state.host.runner,
          .registry = *state.store,
          .files = *state.host.files,
          .env = *state.host.env};
}

remediate::CodexConfigContext make_context(AppState& state,
                                           std::type_identity<remediate::CodexConfigContext>) {
  // The lock_wait pointer leads to the same FileTurns object that gives config.toml commands their
  // turns, so an edit held up by another program can report its wait there. It points into the
  // state and is valid only while the state lives.
  return {.config = config_snapshot(state).config,
          .home = state.host.folders->home(),
          .clock = state.host.clock,
          .files = state.host.files,
          .lock_wait = &state.blocking_queues.codex_config_lock_wait(),
          .learned = state.secrets};
}

install::InstallContext make_context(AppState& state, std::type_identity<install::InstallContext>) {
  return {.runtime = state.runtime(),
          .config = config_snapshot(state).config,
          .http = state.http_client,
          .registry = state.store->for_command().copy,
          .folders = state.host.folders,
          .events = state.events(),
          .jobs = state.jobs,
          .downloads = state.downloads,
          .files = state.host.files,
          .env = state.host.env,
          .runner = state.host.runner,
          .clock = state.host.clock,
          .learned = state.secrets};
}

install::DownloadedFiles make_context(AppState& state,
                                      std::type_identity<install::DownloadedFiles>) {
  return {.folders = *state.host.folders, .ledger = *state.downloads, .files = *state.host.files};
}

install::DownloadLedger& make_context(AppState& state,
                                      std::type_identity<install::DownloadLedger>) {
  return *state.downloads;
}

install::JobRegistry& make_context(AppState& state, std::type_identity<install::JobRegistry>) {
  return *state.jobs;
}

docs::DocsContext make_context(AppState& state, std::type_identity<docs::DocsContext>) {
  // Only the docs section of the settings is passed on. The context is a named local, not a
  // returned initializer, because the deploy folder below is set only under a condition.
  docs::DocsContext context{.config = config_snapshot(state).config.docs,
                            .http = state.http_client,
                            .runtime = state.runtime(),
                            .backoff = state.docs_backoff,
                            .files = state.host.files,
                            .clock = state.host.clock,
                            .secrets = SecretMask(state.secrets)};
  context.cache_root = state.host.folders->docs_cache_dir();
  // With a resource_dir of C:\App the deploy folder becomes C:\App\resources\docs. When the
  // executable's folder could not be determined, deploy_dir keeps its default value.
  if (state.host.resource_dir) {
    context.deploy_dir = *state.host.resource_dir / "resources" / "docs";
  }
  return context;
}

guide::GuideContext make_context(AppState& state, std::type_identity<guide::GuideContext>) {
  return {.config = config_snapshot(state).config,
          .opener = *state.host.opener,
          .secrets = SecretMask(state.secrets)};
}

verify::VerifyContext make_context(AppState& state, std::type_identity<verify::VerifyContext>) {
  // Kept in a local because two fields draw on it: the settings themselves and the configSource
  // reported in the app details. Both then describe the same snapshot.
  const config::LoadedConfig loaded = config_snapshot(state);
  const StoreReading::Read stored = state.store->for_command();
  return {.runtime = state.runtime(),
          .config = loaded.config,
          .registry = stored.copy,
          .stored_env = stored.env,
          .folders = *state.host.folders,
          .files = *state.host.files,
          .env = *state.host.env,
          .gateway_client = *state.gateway_client,
          .runner = *state.host.runner,
          .clock = *state.host.clock,
          .scan_terminals = [] { return verify::scan_terminal_processes(); },
          .app = {.name = std::string(kProductName),
                  .version = std::string(kAppVersion),
                  .platform = std::string(kPlatform),
                  .arch = std::string(kArch),
                  .configSource = loaded.source},
          .learned = state.secrets};
}

gateway::GatewayContext make_context(AppState& state, std::type_identity<gateway::GatewayContext>) {
  // Uses gateway_client, as verification does, and not the general http_client that the checks,
  // installs and documents use.
  return {.runtime = state.runtime(),
          .config = config_snapshot(state).config,
          .client = *state.gateway_client,
          .clock = *state.host.clock,
          .secrets = SecretMask(state.secrets)};
}

platform::Opener& make_context(AppState& state, std::type_identity<platform::Opener>) {
  return *state.host.opener;
}

EventEmitter& make_context(AppState& state, std::type_identity<EventEmitter>) {
  return state.events();
}

telemetry::Telemetry& make_context(AppState& state, std::type_identity<telemetry::Telemetry>) {
  return *state.telemetry;
}

// Shares ownership, for a body whose work may need the telemetry object beyond the call. The
// overload above lends only a reference.
std::shared_ptr<telemetry::Telemetry> make_context(
    AppState& state, std::type_identity<std::shared_ptr<telemetry::Telemetry>>) {
  return state.telemetry;
}

}  // namespace qo::app
