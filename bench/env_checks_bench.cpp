// Times a full environment-check run on this machine with the shipped settings, the network
// checks pointed at a loopback stand-in, and compares the run's wall time with its slowest check:
// the checks run together, so the two should be close.
//
//   env_checks_bench [runs]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "checks/runner.h"
#include "config/app_config.h"
#include "config/embedded_preset.h"
#include "core/events.h"
#include "core/logging.h"
#include "net/http_client.h"
#include "platform/known_folders.h"
#include "platform/registry.h"

#include "loopback_stand_in.h"

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  // Declared before the client and the runtime, so it is destroyed after them and still listens
  // while they shut down.
  qo::bench::LoopbackStandIn stand_in;

  auto document = qo::json::parse(qo::config::embedded_preset_text());
  // A parse error is carried into the same result type, so the one test below covers both
  // unreadable JSON and settings that do not fit.
  auto parsed = document.ok() ? qo::config::parse_app_config(*document)
                              : qo::Result<qo::config::AppConfig>(document.error());
  if (!parsed.ok()) {
    std::fprintf(stderr, "shipped settings do not read: %s\n", parsed.error().message().c_str());
    return 1;
  }
  qo::config::AppConfig config = *parsed;
  for (auto& entry : config.mirrors.npmRegistries)
    entry.url = stand_in.url("/registry/" + entry.id + "/");
  config.gateway.baseUrl = stand_in.url("/v1");
  config.ccSwitch.releasesApi = stand_in.url("/releases/latest");

  auto client = qo::net::general_client_builder().build(
      qo::net::HttpEnvironment::from(*qo::platform::host_environment()),
      *qo::platform::host_files());
  if (!client.ok()) {
    std::fprintf(stderr, "no HTTP client: %s\n", client.error().message().c_str());
    return 1;
  }
  qo::Runtime rt;
  // The aliasing constructor with an empty owner gives a pointer that never deletes the host's
  // folders object, which is not owned here.
  std::shared_ptr<const qo::platform::KnownFolders> folders(std::shared_ptr<void>(),
                                                            &qo::platform::host_known_folders());
  const std::shared_ptr<const qo::platform::RegistryStore> registry =
      qo::platform::host_registry(*qo::platform::host_environment(), *folders);
  qo::checks::CheckContext ctx{
      .config = config,
      .http = *client,
      .runtime = rt,
      .registry = registry,
      .folders = folders,
      .files = qo::platform::host_files(),
      .env = qo::platform::host_environment(),
      .session = std::make_shared<qo::machine::NewSession>(
          registry, qo::platform::host_environment(), qo::platform::host_files()),
      .runner =
          std::make_shared<qo::process::HostCommandRunner>(rt, qo::platform::host_environment()),
      .clock = qo::platform::host_clock(),
      .learned = std::make_shared<qo::LearnedSecrets>()};
  qo::NullEventEmitter events;

  std::printf("run  wall_ms  slowest_ms  slowest_check  sum_of_checks_ms\n");
  for (int i = 0; i < runs; ++i) {
    // The context is taken by value so that the coroutine's frame owns it while suspended; the
    // emitter is only referenced, and outlives the blocking call.
    auto wrapped =
        [](qo::checks::CheckContext c,
           qo::EventEmitter& e) -> qo::Task<std::optional<qo::Result<qo::machine::EnvSnapshot>>> {
      co_return co_await qo::checks::run_env_checks(std::move(c), e);
    };
    // Each run reads the store once, as each command does, and makes one new session of it.
    qo::checks::CheckContext run = ctx;
    run.registry = qo::platform::read_once(registry);
    // Must follow the line above: the session copied from ctx was made on the shared registry, not
    // on this run's reading.
    run.session = std::make_shared<qo::machine::NewSession>(run.registry, run.env, run.files);
    const auto start = std::chrono::steady_clock::now();
    auto answer = rt.block_on(wrapped(std::move(run), events));
    const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    if (!answer || !answer->ok()) return 1;
    const auto& checks = (*answer)->checks;
    auto slowest = std::max_element(checks.begin(), checks.end(), [](const auto& a, const auto& b) {
      return a.durationMs < b.durationMs;
    });
    // Shows what running together saves: checks of 40, 50 and 300 ms sum to 390, while the wall
    // time should stay near 300.
    uint64_t sum = 0;
    for (const auto& c : checks) sum += c.durationMs;
    std::printf("%3d  %7lld  %10llu  %-13s  %16llu\n", i + 1, static_cast<long long>(wall.count()),
                static_cast<unsigned long long>(slowest->durationMs),
                std::string(qo::json::enum_name(slowest->id)).c_str(),
                static_cast<unsigned long long>(sum));
    if (i + 1 == runs) {
      for (const auto& c : checks)
        std::printf("     %-17s %6llu ms  %s\n", std::string(qo::json::enum_name(c.id)).c_str(),
                    static_cast<unsigned long long>(c.durationMs), c.code.c_str());
    }
  }
  return 0;
}
