#pragma once

// The one shared application state, built once by `setup_app` when the window (or the headless
// driver) is ready and handed to every command.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "app/blocking_queues.h"
#include "app/machine_reading.h"
#include "app/store_reading.h"
#include "config/settings.h"
#include "core/events.h"
#include "core/logging.h"
#include "core/result.h"
#include "core/runtime.h"
#include "core/wired.h"
#include "docs/remote_backoff.h"
#include "install/download_ledger.h"
#include "install/job_registry.h"
#include "net/http_client.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/opener.h"
#include "platform/registry.h"
#include "process/command_runner.h"
#include "secrets/learned_secrets.h"
#include "telemetry/telemetry.h"

namespace qo::app {

// The machine the commands work on: the host's facilities in the program, temporary ones in tests.
// Every member is wired by its maker, none defaults to the host. The runtime and the event sink
// must outlive the state and every task it starts.
struct HostFacilities {
  Runtime& runtime;
  EventEmitter& events;
  Wired<platform::RegistryStore> registry;
  Wired<const platform::KnownFolders> folders;
  Wired<platform::Opener> opener;
  // The clock everything that measures, waits or stamps reads.
  Wired<const platform::Clock> clock;
  // The folder of the executable, whose "resources" subfolder holds the deploy-time files;
  // absent when it cannot be determined.
  std::optional<std::filesystem::path> resource_dir;
  // The application's log folder; absent when it cannot be determined.
  std::optional<std::filesystem::path> log_dir;
  // The program's own environment variables, which its children inherit.
  Wired<const platform::Environment> env;
  Wired<platform::Files> files;
  // Runs external programs; on the host, child processes on `runtime` that inherit `env`.
  Wired<process::CommandRunner> runner;
};

struct AppState {
  AppState(qo::config::LoadedConfig loaded, std::shared_ptr<LearnedSecrets> secrets,
           std::shared_ptr<install::JobRegistry> jobs,
           std::shared_ptr<telemetry::Telemetry> telemetry,
           std::shared_ptr<const net::HttpClient> http_client,
           std::shared_ptr<const net::HttpClient> gateway_client, HostFacilities host)
      : config(std::move(loaded)),
        secrets(std::move(secrets)),
        jobs(std::move(jobs)),
        telemetry(std::move(telemetry)),
        http_client(std::move(http_client)),
        gateway_client(std::move(gateway_client)),
        host(std::move(host)) {}
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // The settings loaded at start-up; nothing changes them afterwards.
  qo::config::SettingsStore config;
  // The secrets the program has learned: every command starts its own from them, and the log,
  // the error answers and telemetry are masked of them.
  std::shared_ptr<LearnedSecrets> secrets;
  std::shared_ptr<install::JobRegistry> jobs;
  // The downloads of this run: names in progress and the digests of the files fetched.
  std::shared_ptr<install::DownloadLedger> downloads = std::make_shared<install::DownloadLedger>();
  std::shared_ptr<telemetry::Telemetry> telemetry;
  // The general client (documents, probes, install planning, release lookups, telemetry).
  std::shared_ptr<const net::HttpClient> http_client;
  // The client for the company gateway (verification, connectivity test, model list).
  std::shared_ptr<const net::HttpClient> gateway_client;
  HostFacilities host;
  // The registry store as the commands read it: the start's reading while the store is unchanged.
  std::shared_ptr<StoreReading> store = std::make_shared<StoreReading>(host.registry);
  // Where the commands that wait for the desktop or the disk run: off the UI thread, one queue
  // for each thing they touch.
  BlockingQueues blocking_queues{host.runtime.blocking_executor()};
  // When the documentation site last failed at the network level.
  docs::RemoteBackoff docs_backoff{host.clock};
  platform::Clock::time_point started = host.clock->now();
  // What the machine stores, read for `secrets` at the start and again when config.toml changed.
  MachineReading machine_reading;
  // Every log record is masked of `secrets` while the state lives.
  log::ScopedRecordMask log_mask;

  Runtime& runtime() const { return host.runtime; }
  EventEmitter& events() const { return host.events; }
};

// The copy of the settings (and their source) a command works on; taken once at its start.
config::LoadedConfig config_snapshot(const AppState& state);

// Loads the settings, learns the secrets of the settings and of `host.env` and masks the log of
// them, builds the two HTTP clients (reading the proxy variables of `host.env`), the telemetry
// state and an empty job registry, starts the periodic telemetry flush when an endpoint is
// configured, logs the start, and begins the reading of what the machine stores (config.toml
// included), on the blocking pool: until it is in, texts wait for it. Fails when the base
// settings are not valid or a client cannot be built.
Result<std::shared_ptr<AppState>> setup_app(HostFacilities host);

// The host's own facilities over the environment `env`: the registry store, the user's folders
// and the desktop opener, the executable's folder, and the log folder `log_dir` (the known
// folders' one when not given).
HostFacilities host_facilities(Runtime& runtime, EventEmitter& events,
                               std::shared_ptr<const platform::Environment> env,
                               std::optional<std::filesystem::path> log_dir = std::nullopt);

}  // namespace qo::app
