#pragma once

// Codex CLI's config.toml, the one file the program writes in a tool's folder: where it lives,
// its backups beside it, what it holds now, and writing or restoring it. The file holds the API
// key in clear, so every version of it the program writes, backups included, is owner-only.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "core/json_record.h"
#include "core/result.h"
#include "core/wired.h"
#include "platform/clock.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "secrets/distinctive.h"
#include "secrets/learned_secrets.h"

namespace qo::remediate {

struct CodexConfigApplyRequest {
  std::string content;
};
QO_RECORD(CodexConfigApplyRequest, content)

// The largest config.toml read, backed up, restored or written: Codex's own settings are a few
// KiB.
inline constexpr std::uint64_t kMaxCodexConfigBytes = 4 * 1024 * 1024;

struct CodexConfigStatus {
  std::string path;
  bool exists = false;  // the file could be read (UTF-8 or not), or is too large to show
  std::optional<std::string> currentRedacted;  // its content with secrets masked; none too large
  std::vector<std::string> backups;            // newest first
  std::optional<bool> matchesTemplate;         // absent without a file or a template
};
QO_RECORD(CodexConfigStatus, path, exists, currentRedacted, backups, matchesTemplate)

struct ConfigWriteResult {
  std::string path;
  std::optional<std::string> backupPath;  // absent when there was no file to back up
  uint64_t bytes = 0;
};
QO_RECORD(ConfigWriteResult, path, backupPath, bytes)

// What the commands read: the settings, the user's home folder, the clock that names backups and
// the files; and whom an edit tells while it waits for another program to let the file go (the
// program's reads of the file go ahead meanwhile), when anyone.
struct CodexConfigContext {
  config::AppConfig config;
  std::optional<std::filesystem::path> home;
  Wired<const platform::Clock> clock;
  Wired<platform::Files> files;
  platform::LockWait* lock_wait = nullptr;
  // What the program has learned: the credentials the file holds are added when it is read, so
  // every later text is masked of them wherever they stand; the status is masked of all of it.
  Wired<LearnedSecrets> learned;
};

// "config.toml" in the first Codex entry's configDir ("~/.codex" when blank or missing). A folder
// that stays relative (no home for its "~", or a relative setting) is `Other` "codex config dir
// unavailable": nothing is ever made relative to the working folder.
Result<std::filesystem::path> codex_config_path(const config::AppConfig& settings,
                                                const std::optional<std::filesystem::path>& home);

// The backups of `file` (`list_backups`): regular files named "{name}.quorvalent-{stamp}.bak" or
// "{name}.quorvalent-{stamp}-{n}.bak" (n from 2 to 999), newest first by their time, then by
// number, the plain name last of its second: a backup takes a number above every backup of its
// second, so this is the order in which they were made, and the first is what the last change
// replaced. Anything else beside the file is not a backup. Never fails.
std::vector<std::filesystem::path> list_codex_config_backups(const platform::Files& files,
                                                             const std::filesystem::path& file);

// The secrets a config.toml holds (see secrets/config_credentials.h), read from the file as its
// text: UTF-8 as it is, UTF-16 (a shell's redirection writes it) decoded, other bytes with U+FFFD
// in place of what is not UTF-8. Nothing when the file cannot be read, or is larger than
// `kMaxCodexConfigBytes`: such a file is never read, its size says it is too large. No value that
// names a path `paths` holds. Blocking.
std::vector<std::string> codex_config_secrets(const platform::Files& files,
                                              const std::filesystem::path& file,
                                              const ExistingPaths& paths);

// Removes from `files` what a write of config.toml (or of a backup of it) killed before its rename
// left beside the file: such a copy may hold the API key in clear. For start-up.
void remove_abandoned_codex_config_copies(platform::Files& files, const config::AppConfig& settings,
                                          const std::optional<std::filesystem::path>& home);

// What the file holds, if it is a regular file the program can read (of at most
// `kMaxCodexConfigBytes`); content that is not UTF-8 is shown with U+FFFD in its place and never
// matches the template. A larger file is there (`exists`) but neither read, shown nor compared: its
// size tells it, at once.
Result<CodexConfigStatus> codex_config_status(const CodexConfigContext& ctx,
                                              const std::optional<std::string>& tmpl);

// Checks the content as TOML, and the text to write against `kMaxCodexConfigBytes`, before
// anything touches the disk, backs the live file up, then writes the content with "\r\n" made
// "\n" and a final line feed. Apply and restore hold the file against the other edits of the
// program (`FileEditLock`, on the file's folder) from the backup to its settling; a path that is no
// regular file (or a link to one) is refused and left as it is. The copy of the live file becomes a
// backup once the new file is in place (remediate/replaced_copy.h): after a kill at any point of an
// apply or a restore, the next one of either finds the file and its backups as before the killed
// command or as after it, and a write that fails leaves no backup of a file it did not replace.
Result<ConfigWriteResult> apply_codex_config(const CodexConfigContext& ctx,
                                             const CodexConfigApplyRequest& request);

// Puts the newest backup back byte for byte, keeping the file it replaces as a new backup, and
// deletes the backup it restored; `InvalidInput` "no backup to restore" when there is none.
Result<ConfigWriteResult> restore_codex_config(const CodexConfigContext& ctx);

}  // namespace qo::remediate
