#pragma once

// The read-only look at the tools' configuration folders and CC Switch's data folder that the
// diagnostic report shows.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "platform/files.h"

namespace qo::verify {

// What the report shows of the configuration folders, read once.
struct ConfigPresence {
  // The lines of the configuration-presence section, each masked, in order: per configured tool
  // its folder and its files' key names, then CC Switch's data folder and its entries.
  std::vector<std::string> lines;
  // The credential values the Codex config.toml holds (`config_credential_values`), none when it
  // is absent or unreadable: the report is masked of them wherever it holds them.
  std::vector<std::string> codex_secrets;
};

ConfigPresence read_config_presence(const config::AppConfig& config,
                                    const std::optional<std::filesystem::path>& home,
                                    const platform::Files& files);

// The lines alone.
std::vector<std::string> config_presence_lines(const config::AppConfig& config,
                                               const std::optional<std::filesystem::path>& home,
                                               const platform::Files& files);

}  // namespace qo::verify
