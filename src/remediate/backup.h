#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/result.h"
#include "platform/files.h"

namespace qo::remediate {

// Copies a file that is about to be edited beside itself, as
// "{file name}.quorvalent-{UTC %Y%m%d-%H%M%S}.bak", or, when that name is taken,
// "{file name}.quorvalent-{stamp}-{n}.bak" with the first free n from 2 to 999. The other
// features that list backups (the config.toml restore) find them by this name form.
//
// Answers the backup's path; std::nullopt when `path` is not an existing regular file (callers go
// on with their edit and report no backup); `Io` when the copy fails, the file is larger than
// `limit` (the limit its editor reads it with) or every name of this second is taken. The copy
// holds the file's bytes, whatever they are. The copy is written whole under a temporary name and
// then linked to its name without overwriting: a backup is complete or absent, two backups at once
// never share a name and an existing backup is never overwritten. Its mode is the file's (with the
// owner's write bit), or owner-only with `FileMode::OwnerOnly`. Blocking: asynchronous callers run
// it on the blocking pool.
//
// `now` is the instant that names the backup (the caller's clock's calendar time).
Result<std::optional<std::filesystem::path>> backup_file(
    platform::Files& files, const std::filesystem::path& path, std::uint64_t limit,
    std::chrono::system_clock::time_point now,
    platform::FileMode mode = platform::FileMode::KeepExisting);

// The stamp of a backup name: `now` in UTC as "%Y%m%d-%H%M%S".
std::string backup_stamp(std::chrono::system_clock::time_point now);

}  // namespace qo::remediate
