#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "config/app_config.h"
#include "core/runtime.h"
#include "core/wired.h"
#include "machine/env_snapshot.h"
#include "machine/new_session.h"
#include "net/http_client.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/registry.h"
#include "process/command_runner.h"
#include "secrets/learned_secrets.h"
#include "secrets/mask.h"

namespace qo::checks {

// The records the checks fill; they live below the subsystems, which read a snapshot too.
using machine::CheckId;
using machine::CheckResult;
using machine::CheckStatus;
using machine::EnvSnapshot;
using machine::EnvVarFinding;
using machine::EnvVarSource;
using machine::EnvVarSourceKind;
using machine::kAllCheckIds;
using machine::OsInfo;
using machine::overall_status;
using machine::serialize_check_result;
using machine::ToolInfo;

// What one check hands the runner: its result and, for the tool checks and the
// environment-variable check, one extra.
struct CheckOutcome {
  CheckResult result;
  std::variant<std::monostate, ToolInfo, std::vector<EnvVarFinding>> extra;

  CheckOutcome() = default;
  CheckOutcome(CheckResult r) : result(std::move(r)) {}
  CheckOutcome(CheckResult r, ToolInfo tool) : result(std::move(r)), extra(std::move(tool)) {}
  CheckOutcome(CheckResult r, std::vector<EnvVarFinding> findings)
      : result(std::move(r)), extra(std::move(findings)) {}
};

struct CheckContext;

using CheckBody = std::function<Task<CheckOutcome>(std::shared_ptr<const CheckContext>, CheckId)>;

// How a run goes about its checks.
struct CheckRunOptions {
  // The check bodies; `run_check` unless a caller substitutes its own.
  CheckBody body;
  // How long the run waits for a check before it gives up on it and reports it as failed. Every
  // check bounds its own work well within this; it only guards the run against one that never
  // ends. Zero: the default for the settings (longer than any check's own limits).
  std::chrono::milliseconds report_deadline{0};
};

// What every check body reads, built once per command run and never changed: the settings copy
// taken when the command started, the general HTTP client, the runtime the checks run on, and
// the host's registry (read once for the command), known folders, files, environment variables,
// the new session made of them, and program runner. A full run shares one copy among its twelve
// tasks.
struct CheckContext {
  config::AppConfig config;
  Wired<const net::HttpClient> http;
  Runtime& runtime;
  Wired<const platform::RegistryReader> registry;
  Wired<const platform::KnownFolders> folders;
  Wired<const platform::Files> files;
  Wired<const platform::Environment> env;
  // A terminal opened now, made from `registry`, `env` and `files`: the environment and the PATH
  // the program checks look in, worked out once for all of them.
  Wired<const machine::NewSession> session;
  // How long "node --version" and "npm --version" may run.
  std::chrono::milliseconds version_run_limit = std::chrono::seconds(8);
  // Runs the programs the checks ask (versions, npm's prefix, the app package query).
  Wired<process::CommandRunner> runner;
  // Times each check and stamps the snapshot.
  Wired<const platform::Clock> clock;
  CheckRunOptions options;
  // What the program has learned, for the whole process; a run learns what is stored on the
  // machine before it starts.
  Wired<LearnedSecrets> learned;
  // What the results must not show: all that is learned when each text is masked.
  SecretMask secrets = SecretMask(learned);
};

}  // namespace qo::checks
