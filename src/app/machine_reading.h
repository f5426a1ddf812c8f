#pragma once

// The program's reading of what the machine stores, for the one mask: the user and machine
// environment keys, the PowerShell profiles and npm's settings (machine/secret_sources.h), and
// Codex's config.toml (remediate/codex_config.h). It is read on the blocking pool when the program
// starts, so the window waits for no file, and config.toml again whenever it has changed since
// it was last read: looked at before each command and again at its end, before its answer leaves,
// so a file a tool rewrote while the command ran is learned first. While a reading is in progress
// every text waits for it and the commands of the page wait their turn
// (secrets/learned_secrets.h): nothing is shown before the mask has read the machine. The start's
// reading of the registry store is kept for the commands while the store is unchanged
// (app/store_reading.h).

#include <filesystem>
#include <mutex>
#include <optional>

#include "platform/files.h"

namespace qo::app {

struct AppState;

class MachineReading {
 public:
  // Begins the start's reading: it goes on on the blocking pool. `codex_config` is config.toml's
  // path for the settings and the home, none when there is no folder for it. Called once, before
  // any command.
  void start(const AppState& state, std::optional<std::filesystem::path> codex_config);
  // Before a command and at its end: when config.toml is not as it was last read (written,
  // replaced, removed or made, whatever its times say), begins a reading of it anew. Looks only
  // at the file's status here (one stat).
  void notice_changes(const AppState& state);

 private:
  // What tells a file changed: its status (`platform::FileInfo`: the same file, of the same size,
  // modification and change time); none when it is not there or cannot be looked at.
  using Seen = std::optional<platform::FileInfo>;
  Seen look(const platform::Files& files) const;

  std::optional<std::filesystem::path> codex_config_;
  std::mutex mutex_;
  // config.toml as the newest reading begun saw it, looked at before it read.
  Seen seen_;
};

}  // namespace qo::app
