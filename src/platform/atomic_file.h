#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace qo::platform {

// Replaces a file's content as one step: the bytes go to a new file beside it (same folder, so the
// rename cannot cross file systems), which is flushed to disk and then renamed over it. A reader
// sees the old content or the new, never half of it, and a failure leaves the file as it was.
//
// The temporary file is owner-only while its content is written, also when the process is killed
// then: its content may be secret. Once whole, and before it takes the file's place, it is given
// the mode (every bit of it) of the file it replaces, so the name holds the old file with its mode
// or the new one with the same mode at every instant, whatever instant a kill comes at. It is
// given that file's owner before any byte is written, and a mode or owner it could not keep
// refuses the write (`Io`) and leaves the file as it was. A file whose
// mode does not let us write it is refused the same way, as the system refuses to replace a
// read-only file. A new file is owner-only. A missing folder is created.
//
// Only a regular file is ever replaced: a folder, FIFO, device or socket in the file's place is
// refused (`Io`, `not_regular_file_error` or "is a directory") and left as it is, also when it
// turns up while the new content is written. With `LinkMode::FollowToFile` a link is followed to
// the regular file it names, which is replaced while the link stays (a link to anything else is
// refused the same way); with `LinkMode::ReplaceLink`, for the program's own files (its cache), a
// link in the file's place is never followed: the new file takes the link's place.
//
// Temporary files that an earlier write of the same target left behind (a process killed before
// its rename) are removed first; one that a live process is still writing is left alone.
//
// `FileMode::OwnerOnly` makes the replacement owner-only whatever the old file allowed, for files
// that hold a secret in clear. `FileMode::NewFile` is for files that hold neither a secret nor
// anyone's settings (a download): once in the target's place the new file has the mode any new
// file is made with (read for everyone, write for the owner, less the umask), whatever the mode
// and owner of the file it replaced (as a newer download replaces an older one).
enum class FileMode { KeepExisting, OwnerOnly, NewFile };
enum class LinkMode { FollowToFile, ReplaceLink };

// Every partial file's name ends in this; no file written with `TempNaming::Partial` may have
// such a name.
inline constexpr std::string_view kPartialFileEnding = ".part";

// The name of the new file of a streamed replacement until its commit.
//
// `Hidden`: ".<name>.tmp-XXXXXX", hidden beside the target; those that earlier writes of the same
// target left behind go when the next one starts.
//
// `Partial`: "<name>.<16 hex digits of a random identifier>.part", a download's partial file, there
// for the user to see. The folder holds partial files of such writers only: every file in it with
// that ending that no writer holds is an abandoned one, and they all go when the next writer starts
// (see `remove_abandoned_partial_files`). Two writers of one target (two runs of the program
// downloading the same file) each write their own partial file; when the other's commit takes
// the target's place right after this one's rename, this commit answers `overtaken_error()`, so
// that no one takes the other's content for its own.
enum class TempNaming { Hidden, Partial };
Status write_file_atomically(const std::filesystem::path& file, std::string_view bytes,
                             FileMode mode = FileMode::KeepExisting,
                             LinkMode links = LinkMode::FollowToFile);

// A replacement of one file written in pieces, on the terms of `write_file_atomically`: the bytes
// go to a new owner-only file beside the target and only `commit` puts it in the target's place
// (given the target's mode, flushed, then renamed over it). A writer that is abandoned,
// or dropped before its commit, removes its new file and leaves the target as it was. After a
// commit or an abandon the writer takes nothing more; a failed append abandons the writer.
//
// The new file is created new (never through a link, never over an existing file) and locked for
// as long as the writer holds it: the lock tells a clean-up that the file is being written. Every
// few MiB a thread of the writer's own forces what was written so far to disk while the rest
// arrives, so the flush of the commit has little left to do; a failure of such a flush is the
// commit's. A write past the process's file-size limit is that write's `Io` error, not the end of
// the program.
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
                                                         FileMode mode = FileMode::KeepExisting,
                                                         LinkMode links = LinkMode::FollowToFile,
                                                         TempNaming naming = TempNaming::Hidden);

// What the commit of a `TempNaming::Partial` writer answers when another writer's commit took the
// target's place at the same moment; `is_overtaken` tells it from other errors.
AppError overtaken_error();
bool is_overtaken(const AppError& error);

// Whether `write_file_atomically` may replace the file (a link followed): `Io` "permission denied"
// when its mode does not let us write it, "operation not permitted" when we could not keep its
// owner, the refusal of a folder, FIFO, device or socket. A missing file may be written.
Status check_replaceable(const std::filesystem::path& file);

// Replaces the file `name` in the folder held open as the descriptor `folder`, on the terms of
// `write_file_atomically` (the old content or the new, never a part of either), but in that very
// folder whatever later happens to the path that named it, and never through a link: a link,
// folder, FIFO, device or socket under that name is refused (`Io`) and left as it is. An existing
// file keeps its owner and mode; a new one has the user's default mode.
Status replace_file_in_folder(int folder, const std::string& name, std::string_view bytes);

// Writes a new file under the first of `names` (all in one folder) under which nothing exists yet,
// never overwriting anything: the content is written to an owner-only temporary file, which is then
// given its mode and linked into place, so the file under that name is complete or absent, with
// its mode from the first instant: `like`'s permission bits with the owner's write bit added
// (owner-only with `FileMode::OwnerOnly`). Answers the name
// taken, or nothing when every name is taken. The temporary name is the one a write of `like`
// uses, in the folder of `names`.
Result<std::optional<std::filesystem::path>> write_new_file(
    const std::vector<std::filesystem::path>& names, std::string_view bytes,
    const std::filesystem::path& like, FileMode mode = FileMode::KeepExisting);

// Gives the regular file `from` (never a link) the first of `names` (all in its folder) under
// which nothing exists, as one rename that overwrites nothing: at every instant the file has one
// of its names, whole, with its mode. Answers the name taken, or nothing when every name is taken.
// Where the file system cannot rename without overwriting, the file is linked under the new name
// and its old name removed after.
Result<std::optional<std::filesystem::path>> move_to_free_name(
    const std::filesystem::path& from, const std::vector<std::filesystem::path>& names);

// Makes a write past the process's file-size limit that write's error (EFBIG) instead of the end of
// the program by the signal the system sends with it. Every way the platform writes a file calls
// it first; it takes effect once for the whole process.
void survive_file_size_limit();

// True when `name` is that of a temporary file of a write of `target` (a hidden name).
bool is_temp_file_name(const std::filesystem::path& target, std::string_view name);

// Removes the temporary files that writes of `target` abandoned; for start-up.
void remove_abandoned_temp_files(const std::filesystem::path& target);

// Removes, in the folder held open as the descriptor `folder`, the temporary files that writes of
// any file whose name ends in `ending` (ASCII letter case ignored, as ".md") abandoned: a killed
// save of one report is cleared by the next save of another in the same folder. Only names of
// the writer's own pattern go, and none that a live write holds.
void remove_abandoned_temp_files_ending(int folder, std::string_view ending);

// Removes the partial files in `folder` that no writer holds: those of a writer that was killed
// (and anything else of such a name, a link included). Failures are only logged.
void remove_abandoned_partial_files(const std::filesystem::path& folder);

// Makes a rename or link of a file in `folder` reach the disk (best effort: a folder that cannot
// be opened or synced is left as it is).
void sync_folder(const std::filesystem::path& folder);

}  // namespace qo::platform
