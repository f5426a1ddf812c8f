#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "platform/files.h"

namespace qo::remediate {

// Copies a file that is about to be edited beside itself, as
// "{file name}.quorvalent-{UTC %Y%m%d-%H%M%S}.bak", or, when a backup of that second is there
// already, "{file name}.quorvalent-{stamp}-{n}.bak" with n above every backup of that second (the
// plain name counts as 1), from 2 to 999. So the newest of one second always has the highest
// number, also when an older one was removed meanwhile (a restore consumes its backup), and the
// order of the names is the order in which they were made. The other features that list backups
// (the config.toml restore) find them by this name form.
//
// Answers the backup's path; std::nullopt when `path` is not an existing regular file (callers go
// on with their edit and report no backup); `Io` when the copy fails, the file is larger than
// `limit` (the limit its editor reads it with) or no number of this second is left above the
// highest taken. The copy holds the file's bytes, whatever they are. The copy is written whole
// under a temporary name and then linked to its name without overwriting: a backup is complete or
// absent, two backups at once never share a name and an existing backup is never overwritten.
// Its mode is the file's (with the owner's write bit), or owner-only with `FileMode::OwnerOnly`.
// Blocking: asynchronous callers run it on the blocking pool.
//
// `now` is the instant that names the backup (the caller's clock's calendar time).
Result<std::optional<std::filesystem::path>> backup_file(
    platform::Files& files, const std::filesystem::path& path, std::uint64_t limit,
    std::chrono::system_clock::time_point now,
    platform::FileMode mode = platform::FileMode::KeepExisting);

// The stamp of a backup name: `now` in UTC as "%Y%m%d-%H%M%S".
std::string backup_stamp(std::chrono::system_clock::time_point now);

// The name a file's backups begin with: "{file name}.quorvalent-", the file name as text (U+FFFD
// for what is not UTF-8; "file" when the path has none).
std::string backup_prefix(const std::filesystem::path& file);

// The backups `backup_file` made of `file`: regular files named "{name}.quorvalent-{stamp}.bak" or
// "{name}.quorvalent-{stamp}-{n}.bak" (n from 2 to 999), newest first: by their second, then by
// number, the plain name last of its second, as it is the first made in it. Anything else beside
// the file is not a backup. Never fails: a folder that cannot be read holds none.
std::vector<std::filesystem::path> list_backups(const platform::Files& files,
                                                const std::filesystem::path& file);

// Gives the finished copy `copy` (in `file`'s folder) the name of a new backup of `file` made at
// `now`, by the rule of `backup_file`, as one step that overwrites nothing. Answers that name;
// `Io` when no number is left, and the copy then stays where it was.
Result<std::filesystem::path> name_as_backup(platform::Files& files,
                                             const std::filesystem::path& copy,
                                             const std::filesystem::path& file,
                                             std::chrono::system_clock::time_point now);

}  // namespace qo::remediate
