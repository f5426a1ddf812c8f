#pragma once

// A temporary machine for the repair tests: a home folder, a registry file seeded per test, an
// environment in memory (what the repairs read and their programs inherit) whose PATH holds only
// the system's folders, and, on request, a fake "powershell.exe" on a PATH of its own that
// records every script it is given.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/logging.h"
#include "core/runtime.h"
#include "platform/environment.h"
#include "platform/known_folders.h"
#include "platform/registry.h"
#include "process/command_runner.h"
#include "support/block_on.h"
#include "support/log_capture.h"
#include "support/scratch_folder.h"

namespace qo::remediate::test {

namespace fs = std::filesystem;

inline std::string read_bytes(const fs::path& p) {
  return qo::testing::read_file(p);
}

inline void write_bytes(const fs::path& p, const std::string& bytes) {
  qo::testing::write_file(p, bytes);
}

class RemediateFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = scratch_.path();
    home_ = root_ / "home";
    fs::create_directories(home_);
    registry_file_ = root_ / "registry.json";
    registry_ = std::make_unique<platform::JsonRegistryStore>(registry_file_);
    folders_ = std::make_unique<platform::FixedKnownFolders>(home_, std::nullopt, std::nullopt);
  }

  // Seeds one registry value.
  void seed(platform::RegistryRoot root, std::string_view key, std::string_view name,
            const platform::RegistryValue& value) {
    ASSERT_TRUE(registry_->write_value(root, key, name, value).ok());
  }

  // Puts a fake "powershell.exe" first on the PATH of the environment. It appends the script it was
  // given (its sixth argument) as one line to `scripts_log()`; a script that starts a program
  // elevated ends with `elevated_exit` and a line on standard error, every other script (the
  // broadcast) with `broadcast_exit`, and a line on standard error when that is not 0.
  void install_fake_powershell(int elevated_exit, int broadcast_exit = 0) {
    fs::path bin = root_ / "bin";
    fs::create_directories(bin);
    fs::path script = bin / "powershell.exe";
    write_bytes(script,
                "#!/bin/sh\n"
                "printf '%s\\n' \"$6\" >> '" +
                    scripts_log().string() +
                    "'\n"
                    "case \"$6\" in\n"
                    "  *Start-Process*) echo 'The operation was canceled by the user.' >&2; "
                    "exit " +
                    std::to_string(elevated_exit) +
                    " ;;\n"
                    "esac\n"
                    "[ " +
                    std::to_string(broadcast_exit) +
                    " -eq 0 ] || echo '  Add-Type: access denied  ' >&2\n"
                    "exit " +
                    std::to_string(broadcast_exit) + "\n");
    fs::permissions(script, fs::perms::owner_all);
    env_->set("PATH", bin.string() + ":" + std::string(kSystemPath));
  }

  fs::path scripts_log() const { return root_ / "powershell-scripts.log"; }

  std::vector<std::string> recorded_scripts() const {
    std::vector<std::string> lines;
    std::ifstream in(scripts_log());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::vector<std::string> log_lines_starting(std::string_view prefix) {
    return log_.lines_starting(prefix);
  }

  // Runs a command body to its end.
  template <class T>
  T run(Task<T> task) {
    return qo::testing::block(rt_, std::move(task));
  }

  // The system's folders only: powershell.exe is not there unless a test puts its fake first.
  static constexpr std::string_view kSystemPath = "/usr/bin:/bin";

  qo::testing::ScratchFolder scratch_;
  qo::testing::LogCapture log_;
  Runtime rt_{4, 4};
  std::shared_ptr<platform::MemoryEnvironment> env_ = std::make_shared<platform::MemoryEnvironment>(
      std::initializer_list<std::pair<std::string, std::string>>{
          {"PATH", std::string(kSystemPath)}});
  process::HostCommandRunner runner_{rt_, env_};
  fs::path root_;
  fs::path home_;
  fs::path registry_file_;
  std::unique_ptr<platform::JsonRegistryStore> registry_;
  std::unique_ptr<platform::FixedKnownFolders> folders_;
};

}  // namespace qo::remediate::test
