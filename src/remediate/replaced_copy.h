#pragma once

// The copy of config.toml that an apply or a restore keeps of the file it replaces. It is made
// before the file is written, under a name no listing of backups takes, and becomes the newest
// backup only once the new file is in place and the backup a restore consumed is gone. Its name
// says what the edit was about, so whatever point a kill stops an edit at, the next edit finds out
// from the names and the file whether the new file took the old one's place, and finishes the edit
// or undoes it: the backups and the file are then as before the edit or as after it, never a copy
// of the live file as the newest backup (a Restore that changes nothing) nor a consumed backup
// still listed (a Restore that flips back).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/result.h"
#include "platform/files.h"

namespace qo::remediate {

struct ReplacedCopy {
  // Where the copy stands until the edit is in place: "{file}.quorvalent-replaced" for an apply,
  // "{backup}.replaced" for a restore of that backup, or, when a restore finds no file to replace,
  // "{backup}.replaced-nothing", an empty file that only tells what the restore is about.
  std::filesystem::path copy;
  // The backup a restore brings back, which goes once the file holds it.
  std::optional<std::filesystem::path> consumed;
  bool of_nothing = false;
};

// Before an edit of `file`: keeps a copy of it (owner-only, of at most `limit` bytes; `Io` past
// that or when the copy fails). An apply (`consumed` none) of a file that is not there needs no
// copy: nothing. Blocking.
Result<std::optional<ReplacedCopy>> keep_replaced_copy(
    platform::Files& files, const std::filesystem::path& file,
    const std::optional<std::filesystem::path>& consumed, std::uint64_t limit);

// Once the new file is in place: removes the consumed backup, then gives the copy the name of a
// new backup of `file` at `now`, which it answers (none when there was no file to keep).
Result<std::optional<std::filesystem::path>> settle_replaced_copy(
    platform::Files& files, const std::filesystem::path& file, const ReplacedCopy& kept,
    std::chrono::system_clock::time_point now);

// When the new file could not be put in place (the file is as it was): the copy goes.
void drop_replaced_copy(platform::Files& files, const ReplacedCopy& kept);

// Before an edit of `file`, with the edit lock held: finishes the edit whose copy is still there
// when the file took its new content (settled as above), and undoes it otherwise (the copy goes).
// `limit` is what the file and backups are read with. A failure leaves the copy for the next try.
Status finish_interrupted_edits(platform::Files& files, const std::filesystem::path& file,
                                std::uint64_t limit, std::chrono::system_clock::time_point now);

}  // namespace qo::remediate
