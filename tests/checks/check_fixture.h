#pragma once

// A sandbox for the check tests: a temporary folder with a home, a folder of fake programs that is
// the whole PATH, a registry file of its own, the shipped settings, a runtime and an HTTP client.
// Every environment variable it touches is restored when it ends.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "checks/context.h"
#include "config/app_config.h"
#include "config/embedded_preset.h"
#include "core/events.h"
#include "core/logging.h"
#include "net/http_client.h"
#include "platform/known_folders.h"
#include "platform/registry.h"
#include "support/https_server.h"

namespace qo::checks::testing {

namespace fs = std::filesystem;

// Sets variables for the length of a test and puts the old values back afterwards.
class ScopedEnv {
 public:
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }
  void set(const std::string& name, const std::string& value) {
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  void unset(const std::string& name) {
    remember(name);
    ::unsetenv(name.c_str());
  }

 private:
  void remember(const std::string& name) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Collects emitted events.
class RecordingEmitter final : public EventEmitter {
 public:
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), payload);
  }
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events_;
};

// Collects log lines for the length of a test.
class LogCapture {
 public:
  LogCapture() {
    id_ = log::add_log_listener([this](const log::LogRecord& r) {
      std::lock_guard lock(mutex_);
      lines_.push_back(r.message);
    });
  }
  ~LogCapture() { log::remove_log_listener(id_); }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  bool contains(std::string_view text) const {
    for (const auto& l : lines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  log::ListenerId id_ = 0;
};

// Runs a task on the runtime from the test's thread and answers its value (which need not be
// default-constructible, as `Runtime::block_on` requires).
template <class T>
T block(Runtime& rt, Task<T> task) {
  auto wrapped = [](Task<T> inner) -> Task<std::optional<T>> {
    co_return co_await std::move(inner);
  };
  return std::move(*rt.block_on(wrapped(std::move(task))));
}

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
    std::random_device rd;
    root_ =
        fs::temp_directory_path() / ("qo-checks-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(home());
    fs::create_directories(bin());
    env.set("PATH", bin().string());
    env.set("HOME", home().string());
    for (const char* name : {"LOCALAPPDATA", "ProgramFiles", "ProgramFiles(x86)", "APPDATA",
                             "OneDrive", "NPM_CONFIG_PREFIX", "npm_config_prefix", "ComSpec",
                             "SystemRoot", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY",
                             "http_proxy", "https_proxy", "all_proxy", "no_proxy"})
      env.unset(name);
    env.set("QO_REGISTRY_FILE", registry_file().string());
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
  ~CheckSandbox() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  fs::path root() const { return root_; }
  fs::path home() const { return root_ / "home"; }
  fs::path bin() const { return root_ / "bin"; }
  fs::path registry_file() const { return root_ / "registry.json"; }

  // Writes an executable "#!/bin/sh" script.
  fs::path script(const fs::path& path, const std::string& body) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    return path;
  }
  fs::path program(const std::string& name, const std::string& body) {
    return script(bin() / name, body);
  }

  void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  void set_reg(platform::RegistryRoot root, std::string_view key, std::string_view name,
               platform::RegistryValue value) {
    ASSERT_TRUE(registry->write_value(root, key, name, value).ok());
  }

  CheckContext context() {
    if (!http_) {
      auto built = net::general_client_builder().build();
      EXPECT_TRUE(built.ok());
      http_ = *built;
    }
    return CheckContext{config, http_, &rt, registry, folders};
  }

  ScopedEnv env;
  config::AppConfig config;
  std::shared_ptr<platform::JsonRegistryStore> registry;
  std::shared_ptr<platform::FixedKnownFolders> folders;
  Runtime rt{4, 16};

 private:
  fs::path root_;
  std::shared_ptr<const net::HttpClient> http_;
};

}  // namespace qo::checks::testing
