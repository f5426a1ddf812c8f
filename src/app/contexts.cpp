#include "app/contexts.h"

namespace qo::app {

checks::CheckContext make_context(AppState& state, std::type_identity<checks::CheckContext>) {
  return {.config = config_snapshot(state).config,
          .http = state.http_client,
          .runtime = &state.runtime(),
          .registry = state.host.registry,
          .folders = state.host.folders,
          .files = state.host.files,
          .env = state.host.env,
          .runner = state.host.runner};
}

remediate::EnvCleanupContext make_context(AppState& state,
                                          std::type_identity<remediate::EnvCleanupContext>) {
  return {.runtime = state.runtime(),
          .runner = *state.host.runner,
          .config = config_snapshot(state).config,
          .registry = *state.host.registry,
          .folders = *state.host.folders,
          .files = *state.host.files,
          .env = *state.host.env};
}

remediate::PathRepairContext make_context(AppState& state,
                                          std::type_identity<remediate::PathRepairContext>) {
  return {.runtime = state.runtime(),
          .runner = *state.host.runner,
          .registry = *state.host.registry,
          .files = *state.host.files,
          .env = *state.host.env};
}

remediate::CodexConfigContext make_context(AppState& state,
                                           std::type_identity<remediate::CodexConfigContext>) {
  return {.config = config_snapshot(state).config,
          .home = state.host.folders->home(),
          .files = state.host.files};
}

install::InstallContext make_context(AppState& state, std::type_identity<install::InstallContext>) {
  return {.runtime = state.runtime(),
          .config = config_snapshot(state).config,
          .http = state.http_client,
          .registry = state.host.registry,
          .folders = state.host.folders,
          .events = state.events(),
          .jobs = state.jobs,
          .downloads = state.downloads,
          .files = state.host.files,
          .env = state.host.env,
          .runner = state.host.runner};
}

verify::VerifyContext make_context(AppState& state, std::type_identity<verify::VerifyContext>) {
  return {.runtime = state.runtime(),
          .config = config_snapshot(state).config,
          .registry = *state.host.registry,
          .folders = *state.host.folders,
          .env = *state.host.env,
          .gateway_client = *state.gateway_client,
          .runner = *state.host.runner};
}

install::JobRegistry& make_context(AppState& state, std::type_identity<install::JobRegistry>) {
  return *state.jobs;
}

EventEmitter& make_context(AppState& state, std::type_identity<EventEmitter>) {
  return state.events();
}

telemetry::Telemetry& make_context(AppState& state, std::type_identity<telemetry::Telemetry>) {
  return *state.telemetry;
}

std::shared_ptr<telemetry::Telemetry> make_context(
    AppState& state, std::type_identity<std::shared_ptr<telemetry::Telemetry>>) {
  return state.telemetry;
}

}  // namespace qo::app
