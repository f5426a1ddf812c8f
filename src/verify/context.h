#pragma once

// What the verification, diagnosis and report commands read, made when a command starts and never
// changed afterwards.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "config/settings.h"
#include "core/runtime.h"
#include "core/wired.h"
#include "machine/stored_env.h"
#include "net/http_client.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/registry.h"
#include "process/command_runner.h"
#include "secrets/learned_secrets.h"
#include "secrets/mask.h"
#include "verify/terminals.h"

namespace qo::verify {

// The version command's time limit.
inline constexpr std::chrono::seconds kCliCheckLimit{12};

// What the diagnostic report tells about the application itself.
struct ReportAppInfo {
  std::string name;
  std::string version;
  std::string platform;
  std::string arch;
  config::ConfigSource configSource = config::ConfigSource::Bundled;
};

struct VerifyContext {
  Runtime& runtime;
  config::AppConfig config;
  // Where the environment of a new session comes from.
  Wired<const platform::RegistryReader> registry;
  // Its environment keys as this command reads them, once for the stored secrets and the session.
  std::shared_ptr<const machine::StoredEnv> stored_env =
      std::make_shared<const machine::StoredEnv>(registry);
  const platform::KnownFolders& folders;
  // What the rules and the report read (npm's settings, the tools' folders) and where the report
  // is saved.
  platform::Files& files;
  // The program's own environment: per-session variables of a new session, and the fallback.
  const platform::Environment& env;
  const net::HttpClient& gateway_client;
  // Runs the version command.
  process::CommandRunner& runner;
  // Dates the diagnostic report.
  const platform::Clock& clock;
  // Lists the terminals; blocks, so it runs on the blocking pool.
  std::function<std::vector<TerminalProcess>()> scan_terminals;
  // The application as the diagnostic report names it.
  ReportAppInfo app;
  // The version command's time limit.
  std::chrono::milliseconds cli_limit = kCliCheckLimit;
  // What the program has learned, for the whole process; a command learns what is stored on the
  // machine and the credentials of the files it reads.
  Wired<LearnedSecrets> learned;
  // What the answers and the report must not show: all that is learned when each text is masked,
  // and the request's own key.
  SecretMask secrets = SecretMask(learned);
};

}  // namespace qo::verify
