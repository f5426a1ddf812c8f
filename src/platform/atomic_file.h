#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace qo::platform {

// Replaces a file's content as one step: the bytes go to a new file beside it (same folder, so the
// rename cannot cross file systems), which is flushed to disk and then renamed over it. A reader
// sees the old content or the new, never half of it, and a failure leaves the file as it was.
//
// The temporary file is owner-only until its content is complete: its content may be secret. It
// then takes the mode (every bit of it) and the owner of the file it replaces, or the write is
// refused (`Io`) and the file is left as it was; a file whose mode does not let us write it is
// refused the same way, as the system refuses to replace a read-only file. A new file is
// owner-only. A link is followed, so the file it names is replaced and the link stays. A missing
// folder is created.
//
// Temporary files that an earlier write of the same target left behind (a process killed before
// its rename) are removed first; one that a live process is still writing is left alone.
//
// `FileMode::OwnerOnly` makes the replacement owner-only whatever the old file allowed, for files
// that hold a secret in clear.
enum class FileMode { KeepExisting, OwnerOnly };
Status write_file_atomically(const std::filesystem::path& file, std::string_view bytes,
                             FileMode mode = FileMode::KeepExisting);

// A replacement of one file written in pieces, on the terms of `write_file_atomically`: the bytes
// go to a new owner-only file beside the target and only `commit` puts it in the target's place
// (with the target's owner and mode, flushed, then renamed over it). A writer that is abandoned,
// or dropped before its commit, removes its new file and leaves the target as it was. After a
// commit or an abandon the writer takes nothing more.
class AtomicWriter {
 public:
  virtual ~AtomicWriter() = default;
  virtual Status append(std::string_view chunk) = 0;
  virtual Status commit() = 0;
  virtual void abandon() = 0;
};

// Starts a streamed replacement of `file`; the checks of `write_file_atomically` (a file we may
// not replace, a missing folder) are made now, before any byte is written.
Result<std::unique_ptr<AtomicWriter>> open_atomic_writer(const std::filesystem::path& file,
                                                         FileMode mode = FileMode::KeepExisting);

// Whether `write_file_atomically` may replace the file: `Io` "permission denied" when its mode does
// not let us write it, "operation not permitted" when we could not keep its owner. A missing file
// may be written.
Status check_replaceable(const std::filesystem::path& file);

// Writes a new file under the first of `names` (all in one folder) under which nothing exists yet,
// never overwriting anything: the content is written to a temporary file, which is then linked
// into place, so the file under that name is complete or absent. Its mode is `like`'s permission
// bits with the owner's write bit added (owner-only with `FileMode::OwnerOnly`). Answers the name
// taken, or nothing when every name is taken. The temporary name is the one a write of `like`
// uses, in the folder of `names`.
Result<std::optional<std::filesystem::path>> write_new_file(
    const std::vector<std::filesystem::path>& names, std::string_view bytes,
    const std::filesystem::path& like, FileMode mode = FileMode::KeepExisting);

// Removes the temporary files that writes of `target` abandoned; for start-up.
void remove_abandoned_temp_files(const std::filesystem::path& target);

// Makes a rename or link of a file in `folder` reach the disk (best effort: a folder that cannot
// be opened or synced is left as it is).
void sync_folder(const std::filesystem::path& folder);

}  // namespace qo::platform
