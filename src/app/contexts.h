#pragma once

// What the subsystems' command bodies take, made from the application state when a command starts.
// The dispatcher finds the maker of each context by its type (see dispatcher.h); a new kind of
// context is one declaration here and its definition beside it.

#include <memory>
#include <type_traits>

#include "app/app_state.h"
#include "checks/context.h"
#include "core/events.h"
#include "install/context.h"
#include "install/job_registry.h"
#include "remediate/codex_config.h"
#include "remediate/env_cleanup.h"
#include "remediate/path_repair.h"
#include "telemetry/telemetry.h"
#include "verify/verify_setup.h"

namespace qo::app {

checks::CheckContext make_context(AppState& state, std::type_identity<checks::CheckContext>);
remediate::EnvCleanupContext make_context(AppState& state,
                                          std::type_identity<remediate::EnvCleanupContext>);
remediate::PathRepairContext make_context(AppState& state,
                                          std::type_identity<remediate::PathRepairContext>);
remediate::CodexConfigContext make_context(AppState& state,
                                           std::type_identity<remediate::CodexConfigContext>);
install::InstallContext make_context(AppState& state, std::type_identity<install::InstallContext>);
verify::VerifyContext make_context(AppState& state, std::type_identity<verify::VerifyContext>);
install::JobRegistry& make_context(AppState& state, std::type_identity<install::JobRegistry>);
EventEmitter& make_context(AppState& state, std::type_identity<EventEmitter>);
telemetry::Telemetry& make_context(AppState& state, std::type_identity<telemetry::Telemetry>);
std::shared_ptr<telemetry::Telemetry> make_context(
    AppState& state, std::type_identity<std::shared_ptr<telemetry::Telemetry>>);

}  // namespace qo::app
