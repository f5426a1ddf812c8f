#pragma once

// A config.toml in a home held in memory, and what the program shows of it: the status's text and
// the diagnostic report's lines about it.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/files.h"
#include "remediate/codex_config.h"
#include "secrets/learned_secrets.h"
#include "verify/config_presence.h"

namespace qo::testing {

class ShownConfigFile {
 public:
  ShownConfigFile() {
    settings_.tools = {{.id = config::ToolKind::Codex, .configDir = "~/.codex"}};
  }

  void put(const std::string& text) { files_->put(home_ / ".codex" / "config.toml", text); }

  // The status's text of the file.
  std::string status() const {
    return *remediate::codex_config_status(ctx_, std::nullopt)->currentRedacted;
  }

  // The report's lines about the file, each ended by a line break.
  std::string report() const {
    std::string lines;
    for (const std::string& line : verify::config_presence_lines(settings_, home_, *files_)) {
      lines += line + "\n";
    }
    return lines;
  }

 private:
  std::filesystem::path home_ = "/memory/home";
  std::shared_ptr<platform::MemoryFiles> files_ = std::make_shared<platform::MemoryFiles>();
  remediate::CodexConfigContext ctx_{
      .home = home_,
      .clock = std::make_shared<platform::ManualClock>(std::chrono::system_clock::time_point{}),
      .files = files_,
      .learned = std::make_shared<LearnedSecrets>()};
  config::AppConfig settings_;
};

}  // namespace qo::testing
