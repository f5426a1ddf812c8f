// Times the environment checks and the PATH repair plan against a registry store whose user
// environment holds many values: both read that key several times and build a new session's
// environment from it, so each should grow with the store's size, not with its square. The store
// is a temporary file; the network checks go to a loopback stand-in, the folders to a temporary
// home, and the PATH names an empty folder.
//
//   user_environment_size_bench [values ...]   (default: 10000 80000)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "checks/runner.h"
#include "config/app_config.h"
#include "config/embedded_preset.h"
#include "core/events.h"
#include "core/runtime.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/registry.h"
#include "process/command_runner.h"
#include "remediate/path_repair.h"

#include "loopback_stand_in.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The store file: a user Path and `count` plain values under HKCU\Environment.
void write_store(const fs::path& file, int count) {
  std::string text = R"({"HKCU": {"Environment": {"Path": {"type": "REG_EXPAND_SZ", )"
                     R"("data": "%USERPROFILE%/bin:/usr/local/bin"})";
  for (int i = 0; i < count; ++i) {
    text += ",\n\"QO_VALUE_" + std::to_string(i) + R"(": {"type": "REG_SZ", "data": "value )" +
            std::to_string(i) + "\"}";
  }
  text += "}}}\n";
  std::ofstream(file, std::ios::binary) << text;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::max(1, std::atoi(argv[i])));
  if (sizes.empty()) sizes = {10'000, 80'000};

  qo::bench::LoopbackStandIn stand_in;
  auto document = qo::json::parse(qo::config::embedded_preset_text());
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

  char pattern[] = "/tmp/qo-user-env-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const fs::path root(pattern);
  const fs::path repaired = root / "tools";
  fs::create_directories(repaired);
  fs::create_directories(root / "bin");
  // A PATH of an empty folder: no tool is found, so no program's own start-up (npm's with a
  // session of tens of thousands of variables takes seconds) is in the figures.
  auto env = std::make_shared<qo::platform::MemoryEnvironment>(
      std::initializer_list<std::pair<std::string, std::string>>{
          {"HOME", root.string()}, {"PATH", (root / "bin").string()}});
  auto client = qo::net::general_client_builder().build(qo::net::HttpEnvironment::from(*env),
                                                        *qo::platform::host_files());
  if (!client.ok()) {
    std::fprintf(stderr, "no HTTP client: %s\n", client.error().message().c_str());
    return 1;
  }

  qo::Runtime rt;
  std::printf("values  store_MB  run_env_checks_ms  plan_path_repair_ms\n");
  int status = 0;
  for (int count : sizes) {
    const fs::path file = root / "registry.json";
    write_store(file, count);
    auto registry = std::make_shared<qo::platform::JsonRegistryStore>(file);
    auto runner = std::make_shared<qo::process::HostCommandRunner>(rt, env);
    const auto reading = qo::platform::read_once(registry);
    const auto files = qo::platform::host_files();
    qo::checks::CheckContext ctx{
        .config = config,
        .http = *client,
        .runtime = rt,
        .registry = reading,
        .folders = std::make_shared<qo::platform::FixedKnownFolders>(
            qo::platform::FixedKnownFolders::under(root)),
        .files = files,
        .env = env,
        .session = std::make_shared<qo::machine::NewSession>(reading, env, files),
        .runner = runner,
        .clock = qo::platform::host_clock(),
        .learned = std::make_shared<qo::LearnedSecrets>()};
    qo::NullEventEmitter events;

    auto checks =
        [](qo::checks::CheckContext c,
           qo::EventEmitter& e) -> qo::Task<std::optional<qo::Result<qo::machine::EnvSnapshot>>> {
      co_return co_await qo::checks::run_env_checks(std::move(c), e);
    };
    auto start = Clock::now();
    auto snapshot = rt.block_on(checks(ctx, events));
    const double checks_ms = ms_since(start);

    qo::remediate::PathRepairContext repair{rt, *runner, *registry, *qo::platform::host_files(),
                                            *env};
    auto plan_once =
        [](qo::remediate::PathRepairContext c,
           std::string dir) -> qo::Task<std::optional<qo::Result<qo::remediate::PathRepairPlan>>> {
      co_return co_await qo::remediate::plan_path_repair(c, std::move(dir));
    };
    start = Clock::now();
    auto plan = rt.block_on(plan_once(repair, repaired.string()));
    const double plan_ms = ms_since(start);

    if (!snapshot || !snapshot->ok() || !plan || !plan->ok()) status = 1;
    std::printf("%6d  %8.1f  %17.0f  %19.0f\n", count,
                static_cast<double>(fs::file_size(file)) / 1e6, checks_ms, plan_ms);
  }
  fs::remove_all(root);
  return status;
}
