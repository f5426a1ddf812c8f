#pragma once

#include <chrono>
#include <memory>

#include "config/app_config.h"
#include "core/runtime.h"
#include "net/http_client.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/registry.h"
#include "process/command_runner.h"

namespace qo::checks {

// What every check body reads, built once per command run and never changed: the settings copy
// taken when the command started, the general HTTP client, the runtime the checks run on, and
// the host's registry, known folders, files, environment variables and program runner. A full run
// shares one copy among its twelve tasks.
struct CheckContext {
  config::AppConfig config;
  std::shared_ptr<const net::HttpClient> http;
  Runtime* runtime = nullptr;
  std::shared_ptr<const platform::RegistryStore> registry;
  std::shared_ptr<const platform::KnownFolders> folders;
  std::shared_ptr<const platform::Files> files = platform::host_files();
  std::shared_ptr<const platform::Environment> env = platform::host_environment();
  // How long "node --version" and "npm --version" may run.
  std::chrono::milliseconds version_run_limit = std::chrono::seconds(8);
  // Runs the programs the checks ask (versions, npm's prefix, the app package query).
  std::shared_ptr<process::CommandRunner> runner;

  Runtime& rt() const { return *runtime; }
};

}  // namespace qo::checks
