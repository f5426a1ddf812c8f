#pragma once

// A sandbox for the check tests: a temporary folder with a home, a folder of fake programs that is
// the whole PATH, an environment of its own in memory (what the checks read and their programs
// inherit), a registry file of its own, the shipped settings, a runtime and an HTTP client.

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "checks/context.h"
#include "config/app_config.h"
#include "config/embedded_preset.h"
#include "core/events.h"
#include "core/logging.h"
#include "net/http_client.h"
#include "platform/environment.h"
#include "platform/known_folders.h"
#include "platform/registry.h"
#include "support/block_on.h"
#include "support/https_server.h"
#include "support/log_capture.h"
#include "support/recording_emitter.h"
#include "support/scratch_folder.h"

namespace qo::checks::testing {

namespace fs = std::filesystem;

using qo::testing::block;
using qo::testing::LogCapture;
using qo::testing::RecordingEmitter;
using qo::testing::ScratchFolder;

inline config::AppConfig shipped_config() {
  auto document = json::parse(config::embedded_preset_text());
  EXPECT_TRUE(document.ok());
  auto cfg = config::parse_app_config(*document);
  EXPECT_TRUE(cfg.ok());
  return *cfg;
}

class CheckSandbox {
 public:
  CheckSandbox() {
    fs::create_directories(home());
    fs::create_directories(bin());
    env.set("PATH", bin().string());
    env.set("HOME", home().string());
    env.set("QO_EXTRA_CA_FILE", test::test_ca_file());
    config = shipped_config();
    // Nothing leaves the machine: every address of the settings points at a closed local port
    // until a test points it at a server of its own.
    const std::string nowhere = "http://127.0.0.1:" + std::to_string(test::closed_port()) + "/";
    for (auto& entry : config.mirrors.npmRegistries) entry.url = nowhere;
    for (auto& entry : config.mirrors.nodeDist) entry.url = nowhere;
    config.gateway.baseUrl = nowhere + "v1";
    config.ccSwitch.releasesApi = nowhere + "releases/latest";
    config.mirrors.probeTimeoutMs = 2000;
    registry = std::make_shared<platform::JsonRegistryStore>(registry_file());
    folders =
        std::make_shared<platform::FixedKnownFolders>(platform::FixedKnownFolders::under(home()));
    // An empty machine environment key, so the fresh session does not mirror this process.
    EXPECT_TRUE(registry
                    ->write_value(platform::RegistryRoot::LocalMachine,
                                  platform::kMachineEnvironmentKey, "QO_SANDBOX",
                                  platform::RegistryValue::string("1"))
                    .ok());
  }
  fs::path root() const { return scratch_.path(); }
  fs::path home() const { return root() / "home"; }
  fs::path bin() const { return root() / "bin"; }
  fs::path registry_file() const { return root() / "registry.json"; }

  // Writes an executable "#!/bin/sh" script.
  fs::path script(const fs::path& path, const std::string& body) {
    qo::testing::write_file(path, "#!/bin/sh\n" + body + "\n", 0750);
    return path;
  }
  fs::path program(const std::string& name, const std::string& body) {
    return script(bin() / name, body);
  }

  void write_file(const fs::path& path, const std::string& bytes) {
    qo::testing::write_file(path, bytes);
  }

  void set_reg(platform::RegistryRoot root, std::string_view key, std::string_view name,
               platform::RegistryValue value) {
    ASSERT_TRUE(registry->write_value(root, key, name, value).ok());
  }

  // The environment as contexts hold it.
  std::shared_ptr<platform::MemoryEnvironment> shared_env() const { return env_; }

  CheckContext context() {
    if (!http_) {
      auto built = net::general_client_builder().build(net::HttpEnvironment::from(env),
                                                       *qo::platform::host_files());
      EXPECT_TRUE(built.ok());
      http_ = *built;
    }
    const auto files = platform::host_files();
    return CheckContext{.config = config,
                        .http = http_,
                        .runtime = rt,
                        .registry = registry,
                        .folders = folders,
                        .files = files,
                        .env = env_,
                        .session = std::make_shared<machine::NewSession>(registry, env_, files),
                        .runner = std::make_shared<process::HostCommandRunner>(rt, env_),
                        .clock = platform::host_clock(),
                        .learned = learned};
  }

  ScratchFolder scratch_;

 private:
  std::shared_ptr<platform::MemoryEnvironment> env_ =
      std::make_shared<platform::MemoryEnvironment>();

 public:
  // The program's environment as the checks see it; nothing else is set.
  platform::MemoryEnvironment& env = *env_;
  config::AppConfig config;
  std::shared_ptr<platform::JsonRegistryStore> registry;
  std::shared_ptr<platform::FixedKnownFolders> folders;
  // What the runs learn from the machine.
  std::shared_ptr<LearnedSecrets> learned = std::make_shared<LearnedSecrets>();
  Runtime rt{4, 16};

 private:
  std::shared_ptr<const net::HttpClient> http_;
};

}  // namespace qo::checks::testing
