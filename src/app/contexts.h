/*
 * Declares one make_context overload for each type a command body can ask for as a context. The
 * second parameter carries no data: it is a tag that selects the overload, since C++ cannot
 * overload on the return type alone. The dispatcher's context_for strips const and references from
 * the body's parameter type before it builds the tag, so a type without an overload here fails to
 * compile.
 */
#pragma once

// What the subsystems' command bodies take, made from the application state when a command starts.
// The dispatcher finds the maker of each context by its type (see dispatcher.h); a new kind of
// context is one declaration here and its definition beside it.

#include <memory>
#include <type_traits>

#include "app/app_state.h"
#include "checks/context.h"
#include "core/events.h"
#include "docs/fetch.h"
#include "gateway/context.h"
#include "guide/context.h"
#include "install/context.h"
#include "install/download_ledger.h"
#include "install/installer_run.h"
#include "install/job_registry.h"
#include "platform/opener.h"
#include "remediate/codex_config.h"
#include "remediate/env_cleanup.h"
#include "remediate/path_repair.h"
#include "telemetry/telemetry.h"
#include "verify/context.h"

namespace qo::app {

// Makers that return by value create a temporary that ends with the call to the body. An
// asynchronous body must therefore take such a context by value, or its reference would dangle
// once the task is suspended.
checks::CheckContext make_context(AppState& state, std::type_identity<checks::CheckContext>);
remediate::EnvCleanupContext make_context(AppState& state,
                                          std::type_identity<remediate::EnvCleanupContext>);
remediate::PathRepairContext make_context(AppState& state,
                                          std::type_identity<remediate::PathRepairContext>);
remediate::CodexConfigContext make_context(AppState& state,
                                           std::type_identity<remediate::CodexConfigContext>);
install::InstallContext make_context(AppState& state, std::type_identity<install::InstallContext>);
install::DownloadedFiles make_context(AppState& state,
                                      std::type_identity<install::DownloadedFiles>);
// Returns the state's own ledger, so a change made by one command is seen by the others. The
// registry, opener, event and telemetry references below work alike.
install::DownloadLedger& make_context(AppState& state, std::type_identity<install::DownloadLedger>);
install::JobRegistry& make_context(AppState& state, std::type_identity<install::JobRegistry>);
docs::DocsContext make_context(AppState& state, std::type_identity<docs::DocsContext>);
guide::GuideContext make_context(AppState& state, std::type_identity<guide::GuideContext>);
verify::VerifyContext make_context(AppState& state, std::type_identity<verify::VerifyContext>);
gateway::GatewayContext make_context(AppState& state, std::type_identity<gateway::GatewayContext>);
platform::Opener& make_context(AppState& state, std::type_identity<platform::Opener>);
EventEmitter& make_context(AppState& state, std::type_identity<EventEmitter>);
telemetry::Telemetry& make_context(AppState& state, std::type_identity<telemetry::Telemetry>);
std::shared_ptr<telemetry::Telemetry> make_context(
    AppState& state, std::type_identity<std::shared_ptr<telemetry::Telemetry>>);

}  // namespace qo::app
