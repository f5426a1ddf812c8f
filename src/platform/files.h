#pragma once

// The file system the program works on: whole-file reads, atomic replacement (whole or streamed),
// stat, folder listing and what program lookup asks (is this an executable file). The host's own
// files in the program; an in-memory tree in tests of the logic above them.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/atomic_file.h"

namespace qo::platform {

enum class FileKind { File, Folder, Other };

// Which file a path names: the device it is on and its number there. A file put in another's
// place (a copy renamed over it) is another file, whatever its name, size and times.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t number = 0;
  bool operator==(const FileIdentity&) const = default;
};

// What `stat` tells of a path that exists (links followed). Two looks that find the same status
// found the same content as far as the file system tells: its modification time may be put back
// (a copy that keeps times, `touch -r`, a sync tool) and its size kept, but a file put in its place
// is another file, and every change of the content or the status moves `changed`, which no one
// can set back.
struct FileInfo {
  FileKind kind = FileKind::File;
  std::uint64_t size = 0;
  std::chrono::system_clock::time_point modified;
  FileIdentity identity;
  std::chrono::system_clock::time_point changed;
  bool operator==(const FileInfo&) const = default;
};

// One entry of a folder: its name within the folder, its kind (links followed) and whether the
// entry itself is a symbolic link.
struct FolderEntry {
  std::string name;
  FileKind kind = FileKind::File;
  bool link = false;
  bool operator==(const FolderEntry&) const = default;
};

class Files {
 public:
  virtual ~Files() = default;

  // The whole content of a regular file of at most `limit` bytes (each reader sets the limit fit
  // for its kind of file). The file is opened without waiting for anyone (a FIFO never holds the
  // caller), and only a regular file is read. Every failure is one i/o error: a missing file is
  // `no_such_file_or_directory`, a folder `is_a_directory`, a FIFO, device or socket
  // `not_regular_file_error`, a file past the limit `too_large_file_error`; the rest carry the
  // system's code.
  virtual Result<std::string> read_file(const std::filesystem::path& file,
                                        std::uint64_t limit) const = 0;

  // Hands a regular file's content to `piece` in order, a piece at a time, so a large file is
  // never held whole; stops at the first piece `piece` refuses and answers its error. Opening and
  // read errors as `read_file`.
  virtual Status read_in_pieces(const std::filesystem::path& file,
                                const std::function<Status(std::string_view)>& piece) const = 0;

  // Replaces a file's content as one step (see the host's `write_file_atomically`).
  virtual Status write_file_atomically(const std::filesystem::path& file, std::string_view bytes,
                                       FileMode mode = FileMode::KeepExisting,
                                       LinkMode links = LinkMode::FollowToFile) = 0;

  // A streamed replacement of `file`, on the same terms as `write_file_atomically` (see the host's
  // `open_atomic_writer`).
  virtual Result<std::unique_ptr<AtomicWriter>> atomic_writer(
      const std::filesystem::path& file, FileMode mode = FileMode::KeepExisting,
      LinkMode links = LinkMode::FollowToFile, TempNaming naming = TempNaming::Hidden) = 0;

  // Removes the partial files of `folder` that no writer holds (see the host's
  // `remove_abandoned_partial_files`).
  virtual void remove_abandoned_partial_files(const std::filesystem::path& folder) = 0;

  // Removes the temporary files that writes of `file` abandoned, leaving any a live write holds
  // (see the host's `remove_abandoned_temp_files`).
  virtual void remove_abandoned_temp_files(const std::filesystem::path& file) = 0;

  // Creates an empty file under a name that nothing holds yet, never through a link: `Io`
  // "file exists" when something is there.
  virtual Status create_new_file(const std::filesystem::path& file) = 0;

  // Writes a new file under the first of `names` (all in one folder) that nothing holds yet,
  // never overwriting anything; its mode is `like`'s with the owner's write bit, or owner-only.
  // Answers the name taken, or nothing when every name is taken (see the host's
  // `write_new_file`).
  virtual Result<std::optional<std::filesystem::path>> write_new_file(
      const std::vector<std::filesystem::path>& names, std::string_view bytes,
      const std::filesystem::path& like, FileMode mode = FileMode::KeepExisting) = 0;

  // Gives the regular file `from` the first of `names` (all in its folder) under which nothing
  // exists, as one step that never overwrites anything, the file's content, mode and identity
  // kept. Answers the name taken, or nothing when every name is taken (the file then stays where
  // it was) (see the host's `move_to_free_name`).
  virtual Result<std::optional<std::filesystem::path>> move_to_free_name(
      const std::filesystem::path& from, const std::vector<std::filesystem::path>& names) = 0;

  // Removes a file; one that is already gone is no error.
  virtual Status remove_file(const std::filesystem::path& file) = 0;

  // Creates a folder and the folders above it that are missing.
  virtual Status create_folders(const std::filesystem::path& folder) = 0;

  // What the path is; nothing when it does not exist.
  virtual Result<std::optional<FileInfo>> stat(const std::filesystem::path& path) const = 0;

  // True when the path names a regular file (links followed) that this user may execute.
  virtual bool is_executable_file(const std::filesystem::path& path) const = 0;

  // The absolute path of what `path` names, without links, "." or ".."; an error when it does not
  // exist.
  virtual Result<std::filesystem::path> canonical(const std::filesystem::path& path) const = 0;

  // The entries of a folder, by name.
  virtual Result<std::vector<FolderEntry>> list_folder(
      const std::filesystem::path& folder) const = 0;

  // Writes `bytes` as the whole content of the file `name` in `folder`, as that folder really is
  // once opened: `check` is first asked about the opened folder's real path and may refuse. The
  // file is replaced as one step (the old content or the new, never a part; an existing file keeps
  // its mode, a new one gets the user's default mode) where the folder takes a new file and the
  // file is ours to replace, else written in place (see `OpenedFolder::write_file`); a final link
  // is never followed, and a name that is a link or anything but a regular file is refused (`Io`)
  // and left as it is. A missing folder is `Io`; nothing is created. What killed writes of files
  // of the same kind (the same extension) left in the folder goes first.
  virtual Status write_in_folder(
      const std::filesystem::path& folder, const std::string& name, std::string_view bytes,
      const std::function<Status(const std::filesystem::path& real_folder)>& check) = 0;
};

// True when the error is the one `read_file` gives for a missing file.
bool is_missing_file(const AppError& error);

// The refusal of `read_file` for a file past the reader's limit (the limit in the text, as
// "16 MiB"); a path that is no regular file is `not_regular_file_error` (platform/host_errors.h).
AppError too_large_file_error(std::uint64_t limit);
// True when the error is that refusal: the file is there, larger than the reader reads whole.
bool is_too_large_file(const AppError& error);

// A size as people read it: "16 MiB", "512 KiB", or "100 bytes".
std::string size_text(std::uint64_t bytes);

// A file's content when it can be read (up to `limit` bytes) and is UTF-8 text; nothing otherwise.
std::optional<std::string> read_utf8_file(const Files& files, const std::filesystem::path& file,
                                          std::uint64_t limit);

// What the path is (links followed); nothing when it does not exist or cannot be looked at.
std::optional<FileKind> file_kind(const Files& files, const std::filesystem::path& path);

// The host's own file system.
class HostFiles final : public Files {
 public:
  Result<std::string> read_file(const std::filesystem::path& file,
                                std::uint64_t limit) const override;
  Status read_in_pieces(const std::filesystem::path& file,
                        const std::function<Status(std::string_view)>& piece) const override;
  Status write_file_atomically(const std::filesystem::path& file, std::string_view bytes,
                               FileMode mode = FileMode::KeepExisting,
                               LinkMode links = LinkMode::FollowToFile) override;
  Result<std::unique_ptr<AtomicWriter>> atomic_writer(
      const std::filesystem::path& file, FileMode mode = FileMode::KeepExisting,
      LinkMode links = LinkMode::FollowToFile, TempNaming naming = TempNaming::Hidden) override;
  void remove_abandoned_partial_files(const std::filesystem::path& folder) override;
  void remove_abandoned_temp_files(const std::filesystem::path& file) override;
  Status create_new_file(const std::filesystem::path& file) override;
  Result<std::optional<std::filesystem::path>> write_new_file(
      const std::vector<std::filesystem::path>& names, std::string_view bytes,
      const std::filesystem::path& like, FileMode mode = FileMode::KeepExisting) override;
  Result<std::optional<std::filesystem::path>> move_to_free_name(
      const std::filesystem::path& from, const std::vector<std::filesystem::path>& names) override;
  Status remove_file(const std::filesystem::path& file) override;
  Status create_folders(const std::filesystem::path& folder) override;
  Result<std::optional<FileInfo>> stat(const std::filesystem::path& path) const override;
  bool is_executable_file(const std::filesystem::path& path) const override;
  Result<std::filesystem::path> canonical(const std::filesystem::path& path) const override;
  Result<std::vector<FolderEntry>> list_folder(const std::filesystem::path& folder) const override;
  Status write_in_folder(
      const std::filesystem::path& folder, const std::string& name, std::string_view bytes,
      const std::function<Status(const std::filesystem::path& real_folder)>& check) override;
};

// The host's file system, shared by everything that has no other given to it.
std::shared_ptr<Files> host_files();

// A file tree held in memory, for tests of logic above the files. Paths are taken as written
// (absolute ones expected); a file's folders exist once a file is put under them.
class MemoryFiles final : public Files {
 public:
  Result<std::string> read_file(const std::filesystem::path& file,
                                std::uint64_t limit) const override;
  Status read_in_pieces(const std::filesystem::path& file,
                        const std::function<Status(std::string_view)>& piece) const override;
  Status write_file_atomically(const std::filesystem::path& file, std::string_view bytes,
                               FileMode mode = FileMode::KeepExisting,
                               LinkMode links = LinkMode::FollowToFile) override;
  Result<std::unique_ptr<AtomicWriter>> atomic_writer(
      const std::filesystem::path& file, FileMode mode = FileMode::KeepExisting,
      LinkMode links = LinkMode::FollowToFile, TempNaming naming = TempNaming::Hidden) override;
  void remove_abandoned_partial_files(const std::filesystem::path& folder) override;
  void remove_abandoned_temp_files(const std::filesystem::path& file) override;
  Status create_new_file(const std::filesystem::path& file) override;
  Result<std::optional<std::filesystem::path>> write_new_file(
      const std::vector<std::filesystem::path>& names, std::string_view bytes,
      const std::filesystem::path& like, FileMode mode = FileMode::KeepExisting) override;
  Result<std::optional<std::filesystem::path>> move_to_free_name(
      const std::filesystem::path& from, const std::vector<std::filesystem::path>& names) override;
  Status remove_file(const std::filesystem::path& file) override;
  Status create_folders(const std::filesystem::path& folder) override;
  Result<std::optional<FileInfo>> stat(const std::filesystem::path& path) const override;
  bool is_executable_file(const std::filesystem::path& path) const override;
  Result<std::filesystem::path> canonical(const std::filesystem::path& path) const override;
  Result<std::vector<FolderEntry>> list_folder(const std::filesystem::path& folder) const override;
  Status write_in_folder(
      const std::filesystem::path& folder, const std::string& name, std::string_view bytes,
      const std::function<Status(const std::filesystem::path& real_folder)>& check) override;

  // Puts a file (its folders with it), replacing what was there.
  void put(const std::filesystem::path& file, std::string bytes);
  // Puts a file that this user may execute (a program), as `put` does.
  void put_executable(const std::filesystem::path& file, std::string bytes = {});
  // Puts a folder (and the folders above it).
  void put_folder(const std::filesystem::path& folder);
  // Makes a path fail every read (or listing) with `error` (a FIFO that never answers, a locked
  // file, a folder we may not list).
  void fail(const std::filesystem::path& path, std::errc error);
  // The content of a file, when there is one.
  std::optional<std::string> content(const std::filesystem::path& file) const;
  // The time every file and folder put from now on is stamped with (modified and changed). It
  // stays where it is set, as the host's clock reads the same for writes within its resolution and
  // a copy can put a time back: a file put again is told from the one before by its number alone.
  void set_time(std::chrono::system_clock::time_point time);

  // Lets `changes` more changes through (writes, new files, moves, removals, folders made), then
  // stops the tree as a kill would stop the process making them: every later change fails (`Io`
  // "interrupted") and leaves the tree as it was; reads go on. Nothing lets every change through
  // again. A change is one step here, as each is one step on the host.
  void stop_changes_after(std::optional<std::size_t> changes);
  // The changes made since the tree was made.
  std::size_t changes() const;

 private:
  friend class MemoryAtomicWriter;
  struct Node {
    FileKind kind = FileKind::File;
    std::string bytes;
    std::chrono::system_clock::time_point modified;
    // The file's number (its identity): a file put anew is another file, whatever its time.
    std::uint64_t number = 0;
    bool executable = false;
  };
  void put_locked(const std::filesystem::path& file, std::string bytes, bool executable = false);
  // Counts one change, or refuses it once changes are stopped.
  Status change_locked();
  Result<std::string> read_whole(const std::filesystem::path& file) const;
  void put_folders_locked(const std::filesystem::path& folder);

  mutable std::mutex mutex_;
  std::map<std::filesystem::path, Node> nodes_;
  std::map<std::filesystem::path, std::errc> failures_;
  std::uint64_t last_number_ = 0;
  std::chrono::system_clock::time_point time_{std::chrono::seconds(1700000000)};
  std::size_t changes_ = 0;
  std::optional<std::size_t> stop_at_;
};

}  // namespace qo::platform
