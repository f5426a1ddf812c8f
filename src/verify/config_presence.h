#pragma once

// The read-only look at the tools' configuration folders and CC Switch's data folder that the
// diagnostic report shows.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "platform/files.h"
#include "secrets/mask.h"

namespace qo::verify {

// What the report shows of the configuration folders, read once.
struct ConfigPresence {
  // The lines of the configuration-presence section, in order: per configured tool its folder and
  // its files' key names, then CC Switch's data folder and its entries. As read: the names stand
  // as the files hold them, and are shown only masked (`shown_presence_lines`).
  std::vector<std::string> lines;
  // The credential values the Codex config.toml holds (`config_credential_values`), none when it
  // is absent or unreadable: the report is masked of them wherever it holds them.
  std::vector<std::string> codex_secrets;
};

ConfigPresence read_config_presence(const config::AppConfig& config,
                                    const std::optional<std::filesystem::path>& home,
                                    const platform::Files& files);

// The lines as the report shows them: the logins of the addresses they hold masked where they
// stand, and every secret `door` knows (the config.toml's credentials once they are learned)
// wherever they hold it, then the patterns.
std::vector<std::string> shown_presence_lines(const ConfigPresence& presence,
                                              const SecretMask& door);

// The lines read and shown by themselves: masked of the config.toml's own credentials.
std::vector<std::string> config_presence_lines(const config::AppConfig& config,
                                               const std::optional<std::filesystem::path>& home,
                                               const platform::Files& files);

}  // namespace qo::verify
