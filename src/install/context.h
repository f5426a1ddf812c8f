#pragma once

#include <chrono>
#include <memory>

#include "config/app_config.h"
#include "core/events.h"
#include "core/runtime.h"
#include "core/wired.h"
#include "install/download_ledger.h"
#include "install/job_registry.h"
#include "net/http_client.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/registry.h"
#include "process/command_runner.h"
#include "secrets/learned_secrets.h"
#include "secrets/mask.h"

namespace qo::install {

// The time limit of every install job.
inline constexpr std::chrono::seconds kInstallJobLimit{900};

// What the install commands work with: the settings copy taken at the command's start, the
// general HTTP client (mirror probes), the host's registry and folders (program lookup, npm's
// prefix), for jobs the event sink and the shared job registry, and the shared ledger of downloads.
// The runtime and the event sink outlive every job started from here.
struct InstallContext {
  Runtime& runtime;
  config::AppConfig config;
  Wired<const net::HttpClient> http;
  Wired<const platform::RegistryReader> registry;
  Wired<const platform::KnownFolders> folders;
  EventEmitter& events;
  Wired<JobRegistry> jobs;
  // The downloads of this run: names in progress, digests of the files fetched.
  Wired<DownloadLedger> downloads;
  Wired<platform::Files> files;
  // The program's own environment variables.
  Wired<const platform::Environment> env;
  // Runs the programs planning asks (npm's prefix) and the jobs.
  Wired<process::CommandRunner> runner;
  // Times the mirror probes.
  Wired<const platform::Clock> clock;
  // How long a job may run.
  std::chrono::milliseconds job_limit = kInstallJobLimit;
  // What the program has learned, for the whole process; a job learns what is stored on the
  // machine (npm's tokens among it) before it starts.
  Wired<LearnedSecrets> learned;
  // What a job's output must not show: all that is learned when each line is masked.
  SecretMask secrets = SecretMask(learned);
};

}  // namespace qo::install
