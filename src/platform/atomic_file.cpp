#include "platform/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "core/app_error.h"
#include "core/ascii.h"
#include "core/logging.h"
#include "core/uuid.h"
#include "platform/host_errors.h"

namespace qo::platform {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTempInfix = ".tmp-";
constexpr std::size_t kTempSuffixLength = 6;
constexpr std::size_t kPartialTagLength = 16;

Status fail_errno() {
  return errno_error(errno);
}

fs::path folder_of(const fs::path& target) {
  return target.parent_path().empty() ? fs::path(".") : target.parent_path();
}

// The hidden name every temporary file of `target` starts with.
std::string temp_prefix(const fs::path& target) {
  return "." + target.filename().string() + std::string(kTempInfix);
}

// Random hex digits for a new file's name, so that no other writer picks the same one.
std::string random_hex(std::size_t length) {
  std::string tag = new_uuid_v4();
  tag.erase(std::remove(tag.begin(), tag.end(), '-'), tag.end());
  return tag.substr(0, length);
}

// A new name for a temporary file of `target`, and the mode a new file would be created with
// (less the umask, the mode a file made as any new file takes with the target's place).
struct TempName {
  std::function<std::string()> next;
  mode_t mode = 0600;
};

// The process's file-mode creation mask as the system reports it. Reading it with umask() would
// change it for a moment, and a file another thread made meanwhile would get the wrong mode; where
// the system does not report it, the strictest mask: such a file ends up ours alone.
mode_t creation_mask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (!line.starts_with("Umask:")) continue;
    mode_t mask = 0;
    for (const char c : std::string_view(line).substr(6)) {
      if (c >= '0' && c <= '7') mask = (mask << 3) | static_cast<mode_t>(c - '0');
    }
    return mask & 0777;
  }
  return 0077;
}

TempName hidden_name(const fs::path& folder, const fs::path& target, mode_t mode) {
  return {[folder, prefix = temp_prefix(target)] {
            return (folder / (prefix + random_hex(kTempSuffixLength))).string();
          },
          mode};
}

TempName partial_name(const fs::path& target, mode_t mode) {
  return {[target] {
            return target.string() + "." + random_hex(kPartialTagLength) +
                   std::string(kPartialFileEnding);
          },
          mode};
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The open file `fd` is still the one that `path` names (no one removed or replaced it); a relative
// path is taken in the folder `dir`.
bool still_named(int fd, int dir, const char* path) {
  struct stat opened {};
  struct stat named {};
  return ::fstat(fd, &opened) == 0 && ::fstatat(dir, path, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         same_file(opened, named);
}

// A temporary file beside its target. It is created new and locked for as long as this process
// holds it: a process killed while writing leaves it unlocked, which is how a later write tells
// an abandoned file from one being written. Removed when dropped unless it was put in place.
// Relative names are taken in the folder `dir` (the working folder, or a folder held open).
class TempFile {
 public:
  static Result<TempFile> create(const TempName& name, int dir = AT_FDCWD) {
    for (int attempt = 0; attempt < 8; ++attempt) {
      std::string path = name.next();
      // Ours alone from its creation, as its content may be secret: a process killed at any point
      // of the write leaves no copy that anyone else may read.
      const int fd =
          ::openat(dir, path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        return errno_error(errno);
      }
      TempFile file(fd, dir, std::move(path));
      // A clean-up may have taken the file between its creation and the lock (it holds the lock,
      // or has removed the name already); start again then.
      if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) return errno_error(errno);
        file.path_.clear();  // the clean-up removes it
        continue;
      }
      if (!still_named(fd, dir, file.path_.c_str())) {
        file.path_.clear();  // not ours to remove any more
        continue;
      }
      // The mode a file made as any new file would have, for when it is whole and about to take
      // the target's place; until then exactly owner read and write (a umask may have taken one
      // of those away).
      if (::fchmod(fd, 0600) != 0) return errno_error(errno);
      file.made_mode_ = name.mode & ~creation_mask() & 07777;
      return file;
    }
    return errno_error(EAGAIN);
  }

  TempFile(TempFile&& other) noexcept
      : fd_(other.fd_),
        dir_(other.dir_),
        path_(std::move(other.path_)),
        made_mode_(other.made_mode_) {
    other.fd_ = -1;
    other.path_.clear();
  }
  TempFile& operator=(TempFile&&) = delete;
  ~TempFile() {
    if (!path_.empty()) ::unlinkat(dir_, path_.c_str(), 0);
    if (fd_ >= 0) ::close(fd_);
  }

  int fd() const { return fd_; }
  // The mode the file was made with (its creation mode less the umask).
  mode_t made_mode() const { return made_mode_; }

  Status write(std::string_view bytes) {
    for (std::size_t written = 0; written < bytes.size();) {
      const ssize_t n = ::write(fd_, bytes.data() + written, bytes.size() - written);
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail_errno();
      }
      written += static_cast<std::size_t>(n);
    }
    return {};
  }

  // Gives the file, while it is still empty, the owner it will keep, and makes sure it can be
  // given `mode` exactly when it takes the target's place; it stays ours alone until then, at
  // every step.
  Status claim(uid_t owner, gid_t group, mode_t mode) {
    struct stat now {};
    if (::fstat(fd_, &now) != 0) return fail_errno();
    // A change of owner clears the set-user and set-group bits, so it comes first.
    if ((now.st_uid != owner || now.st_gid != group) && ::fchown(fd_, owner, group) != 0) {
      return fail_errno();
    }
    // The owner may give the permission bits whatever value, but the system may drop a special bit
    // silently (the set-group bit for a group we are not in): those are tried now, beside the
    // owner's bits only.
    const mode_t special = mode & 07000;
    if (special == 0) return {};
    if (::fchmod(fd_, special | 0600) != 0) return fail_errno();
    if (::fstat(fd_, &now) != 0) return fail_errno();
    if ((now.st_mode & 07000) != special) return errno_error(EPERM);
    if (::fchmod(fd_, 0600) != 0) return fail_errno();
    return {};
  }

  // Gives the whole file the mode it will have in the target's place, before it takes that place:
  // whatever instant a kill cuts the write at, the target's name holds the old file with its mode
  // or the new one with its own, never the new content at a mode it is not to have. (Called after
  // the last byte: a write may clear the set-user and set-group bits.)
  Status open_up(mode_t mode) {
    if (mode != 0600 && ::fchmod(fd_, mode) != 0) return fail_errno();
    return {};
  }

  Status flush() {
    if (::fsync(fd_) != 0) return fail_errno();
    return {};
  }

  // Renames the file over `target` (in the same folder as the file's own name).
  Status replace(const fs::path& target) {
    if (::renameat(dir_, path_.c_str(), dir_, target.c_str()) != 0) return fail_errno();
    path_.clear();
    return {};
  }

  // Links the file under `name` unless something exists there; false when the name is taken.
  // The file's own name then goes.
  Result<bool> link_new(const fs::path& name) {
    if (::link(path_.c_str(), name.c_str()) != 0) {
      if (errno == EEXIST) return false;
      return errno_error(errno);
    }
    ::unlinkat(dir_, path_.c_str(), 0);
    path_.clear();
    return true;
  }

 private:
  TempFile(int fd, int dir, std::string path) : fd_(fd), dir_(dir), path_(std::move(path)) {}

  int fd_;
  int dir_;
  std::string path_;
  mode_t made_mode_ = 0600;
};

// How much is written between two flushes beside the writing. Each takes the disk a few ms for
// this much; the writing goes on meanwhile, and the flush of the commit only has the rest.
constexpr std::uint64_t kFlushStep = 8 << 20;

// Forces what was written to a file so far to disk on a thread of its own, every `kFlushStep`
// bytes, while the writer goes on. The thread starts with the first such flush.
class BackgroundFlush {
 public:
  explicit BackgroundFlush(int fd) : fd_(fd) {}
  ~BackgroundFlush() { stop(); }
  BackgroundFlush(const BackgroundFlush&) = delete;
  BackgroundFlush& operator=(const BackgroundFlush&) = delete;

  // Counts `bytes` more written; asks for a flush once a step is full.
  void wrote(std::size_t bytes) {
    written_ += bytes;
    if (written_ - asked_at_ < kFlushStep) return;
    asked_at_ = written_;
    if (!thread_.joinable()) {
      try {
        thread_ = std::thread([this] { run(); });
      } catch (const std::system_error&) {
        return;  // without the thread everything is flushed by the commit
      }
    }
    {
      std::lock_guard lock(mutex_);
      wanted_ = true;
    }
    changed_.notify_one();
  }

  // Stops the thread once its flush in progress is done.
  void stop() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_one();
    thread_.join();
  }

  // Once stopped, the failure of the first flush that failed (the system reports a write-back
  // error only once).
  Status failure() const {
    if (error_ != 0) return errno_error(error_);
    return {};
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return wanted_ || stopping_; });
      if (stopping_) return;
      wanted_ = false;
      lock.unlock();
      // Writes go on meanwhile; what they add is left to the next flush.
      const int failed = ::fdatasync(fd_) == 0 ? 0 : errno;
      lock.lock();
      if (failed != 0 && error_ == 0) error_ = failed;
    }
  }

  const int fd_;
  std::uint64_t written_ = 0;
  // Where `written_` stood at the last flush request.
  std::uint64_t asked_at_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool wanted_ = false;
  bool stopping_ = false;
  int error_ = 0;
};

// True when the mode bits let the effective user write the file: the owner's bits for its owner,
// the group's for its group, the others' for everyone else. Read-only means read-only here even
// for an administrator, as on the system the program is made for.
bool mode_allows_writing(const struct stat& st) {
  if (st.st_uid == ::geteuid()) return (st.st_mode & S_IWUSR) != 0;
  if (st.st_gid == ::getegid()) return (st.st_mode & S_IWGRP) != 0;
  return (st.st_mode & S_IWOTH) != 0;
}

}  // namespace

void sync_folder(const fs::path& folder) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

namespace {

// What a replacement may take the place of: nothing, a regular file, or (when the caller replaces
// links rather than following them) a link. A rename would put the new file in place of a folder,
// a FIFO or a device node just as well, and take it away from whoever uses it.
Status check_kind(mode_t mode, LinkMode links) {
  if (S_ISREG(mode) || (S_ISLNK(mode) && links == LinkMode::ReplaceLink)) return {};
  if (S_ISDIR(mode)) return errno_error(EISDIR);
  return not_regular_file_error();
}

// `check_kind` of what is at `target` (relative: in the folder `dir`) now (the entry itself, not
// what a link names).
Status check_entry(int dir, const fs::path& target, LinkMode links) {
  struct stat entry {};
  if (::fstatat(dir, target.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? Status{} : fail_errno();
  }
  return check_kind(entry.st_mode, links);
}

// Which entries of a folder a clean-up takes: regular files of such names only, or anything of
// such a name (a link included).
struct Leftovers {
  std::function<bool(std::string_view)> named;
  bool anything = false;
};

// Removes the entries of `folder` (relative: in the folder `within`) that `leftovers` names and
// that no writer holds (a live writer holds its file's lock; a killed one's file is unlocked);
// answers the names it could not remove with the system's reason.
std::vector<std::pair<std::string, int>> remove_unheld(int within, const fs::path& folder,
                                                       const Leftovers& leftovers) {
  std::vector<std::pair<std::string, int>> failed;
  const int folder_fd = ::openat(within, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0) return failed;
  DIR* dir = ::fdopendir(folder_fd);
  if (dir == nullptr) {
    ::close(folder_fd);
    return failed;
  }
  const int dir_fd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (!leftovers.named(entry->d_name)) continue;
    const int fd = ::openat(dir_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    // A link (refused by O_NOFOLLOW) goes only with anything; what else is not opened is gone.
    if (fd < 0 && !(errno == ELOOP && leftovers.anything)) continue;
    struct stat by_fd {};
    struct stat by_name {};
    const bool abandoned =
        fd < 0 || (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &by_fd) == 0 &&
                   (S_ISREG(by_fd.st_mode) || leftovers.anything) &&
                   ::fstatat(dir_fd, entry->d_name, &by_name, AT_SYMLINK_NOFOLLOW) == 0 &&
                   same_file(by_fd, by_name));
    if (abandoned && ::unlinkat(dir_fd, entry->d_name, 0) != 0 && errno != ENOENT) {
      failed.emplace_back(entry->d_name, errno);
    }
    if (fd >= 0) ::close(fd);
  }
  ::closedir(dir);
  return failed;
}

}  // namespace

Status check_replaceable(const fs::path& file) {
  if (holds_nul(file)) return nul_in_path_error();
  struct stat existing {};
  if (::stat(file.c_str(), &existing) != 0) return errno == ENOENT ? Status{} : fail_errno();
  if (Status kind = check_kind(existing.st_mode, LinkMode::FollowToFile); !kind.ok()) return kind;
  if (!mode_allows_writing(existing)) return errno_error(EACCES);
  // Only the administrator may give a file to another owner.
  if (existing.st_uid != ::geteuid() && ::geteuid() != 0) return errno_error(EPERM);
  return {};
}

bool is_temp_file_name(const fs::path& target, std::string_view name) {
  const std::string prefix = temp_prefix(target);
  return name.starts_with(prefix) && name.size() == prefix.size() + kTempSuffixLength;
}

namespace {

// True when `name` is a temporary file's name (".{target}.tmp-" and the random hex digits) of a
// target whose name ends in `ending`, ASCII letter case ignored.
bool is_temp_file_name_ending(std::string_view name, std::string_view ending) {
  const std::size_t tail = kTempInfix.size() + kTempSuffixLength;
  if (name.size() <= 1 + tail || name.front() != '.') return false;
  const std::string_view digits = name.substr(name.size() - kTempSuffixLength);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return hex_digit_value(c) >= 0; })) {
    return false;
  }
  if (name.substr(name.size() - tail, kTempInfix.size()) != kTempInfix) return false;
  const std::string_view target = name.substr(1, name.size() - 1 - tail);
  return target.size() >= ending.size() &&
         iequals_ascii(target.substr(target.size() - ending.size()), ending);
}

void remove_abandoned_temp_files_in(int within, const fs::path& target) {
  remove_unheld(within, folder_of(target), {.named = [&target](std::string_view name) {
                  return is_temp_file_name(target, name);
                }});
}

}  // namespace

void remove_abandoned_temp_files(const fs::path& target) {
  if (holds_nul(target)) return;
  remove_abandoned_temp_files_in(AT_FDCWD, target);
}

void remove_abandoned_temp_files_ending(int folder, std::string_view ending) {
  if (ending.empty()) return;
  remove_unheld(folder, ".", {.named = [ending](std::string_view name) {
                  return is_temp_file_name_ending(name, ending);
                }});
}

void remove_abandoned_partial_files(const fs::path& folder) {
  if (holds_nul(folder)) return;
  const auto failed = remove_unheld(
      AT_FDCWD, folder,
      {.named = [](std::string_view name) { return name.ends_with(kPartialFileEnding); },
       .anything = true});
  for (const auto& [name, error] : failed) {
    log::get(log::kNet)->warn("cannot remove partial download {}: {}", (folder / name).string(),
                              std::generic_category().message(error));
  }
}

AppError overtaken_error() {
  return AppError::io_message("another write of the file took its place",
                              std::make_error_code(std::errc::device_or_resource_busy));
}

bool is_overtaken(const AppError& error) {
  const AppError overtaken = overtaken_error();
  return error.kind() == overtaken.kind() && error.io_code() == overtaken.io_code() &&
         error.text() == overtaken.text();
}

namespace {

// Where a replacement goes, how its new file is named, and the owner and mode its new content
// must keep.
struct Replacement {
  fs::path target;
  fs::path folder;
  // What relative paths are taken in: the working folder, or a folder held open.
  int dir = AT_FDCWD;
  LinkMode links = LinkMode::FollowToFile;
  TempNaming naming = TempNaming::Hidden;
  // A new file keeps the mode it was made with; no owner or mode is given to it.
  bool as_made = false;
  uid_t owner = ::geteuid();
  gid_t group = ::getegid();
  mode_t mode = 0600;  // a new file is ours alone
};

// Takes the owner and mode of the regular file `existing` that the replacement takes the place
// of, or refuses it when we may not replace it.
Status keep_existing(Replacement& where, const struct stat& existing, FileMode file_mode) {
  // (A link that the new file replaces is no old version of it: the new file is ours alone.)
  if (Status replaceable = check_replaceable(where.target); !replaceable.ok()) return replaceable;
  where.owner = existing.st_uid;
  where.group = existing.st_gid;
  where.mode = file_mode == FileMode::OwnerOnly ? 0600 : existing.st_mode & 07777;
  return {};
}

Result<Replacement> prepare_replacement(const fs::path& file, FileMode file_mode, LinkMode links,
                                        TempNaming naming) {
  std::error_code ec;
  Replacement where{
      .target = file, .links = links, .naming = naming, .as_made = file_mode == FileMode::NewFile};
  if (links == LinkMode::FollowToFile && fs::is_symlink(file, ec)) {
    where.target = fs::canonical(file, ec);
    if (ec) return AppError::io(ec);
  }
  where.folder = folder_of(where.target);
  fs::create_directories(where.folder, ec);
  if (ec) return AppError::io(ec);

  struct stat existing {};
  if (::lstat(where.target.c_str(), &existing) != 0) {
    if (errno != ENOENT) return errno_error(errno);
  } else if (Status kind = check_kind(existing.st_mode, links); !kind.ok()) {
    return kind.error();
  } else if (S_ISREG(existing.st_mode) && !where.as_made) {
    if (Status kept = keep_existing(where, existing, file_mode); !kept.ok()) return kept.error();
  }
  if (naming == TempNaming::Partial) {
    remove_abandoned_partial_files(where.folder);
  } else {
    remove_abandoned_temp_files(where.target);
  }
  return where;
}

// The new file of a replacement, ours alone until it takes the target's place: a file made as any
// new file is learns now the mode it then gets (read for everyone, write for the owner, less the
// umask), any other the owner it keeps.
Result<TempFile> create_temp_file(const Replacement& where) {
  const mode_t made = where.as_made ? 0644 : 0600;
  auto temp = TempFile::create(where.naming == TempNaming::Partial
                                   ? partial_name(where.target, made)
                                   : hidden_name(where.folder, where.target, made),
                               where.dir);
  if (!temp.ok() || where.as_made) return temp;
  if (Status claimed = temp->claim(where.owner, where.group, where.mode); !claimed.ok()) {
    return claimed.error();
  }
  return temp;
}

constexpr std::string_view kWriterDone = "the file was already committed or abandoned";

class HostAtomicWriter final : public AtomicWriter {
 public:
  HostAtomicWriter(Replacement where, TempFile temp)
      : where_(std::move(where)), temp_(std::move(temp)), flush_(temp_->fd()) {}

  Status append(std::string_view chunk) override {
    if (!temp_) return AppError::io_message(std::string(kWriterDone));
    Status written = temp_->write(chunk);
    if (!written.ok()) {
      abandon();
      return written;
    }
    flush_.wrote(chunk.size());
    return {};
  }

  Status commit() override {
    if (!temp_) return AppError::io_message(std::string(kWriterDone));
    flush_.stop();
    Status placed = flush_.failure();
    if (placed.ok()) placed = temp_->open_up(where_.as_made ? temp_->made_mode() : where_.mode);
    // The mode goes to disk with the content, before the rename that makes both the file's.
    if (placed.ok()) placed = temp_->flush();
    // Something else may have taken the file's place while it was written.
    if (placed.ok()) placed = check_entry(where_.dir, where_.target, where_.links);
    if (placed.ok()) placed = temp_->replace(where_.target);
    if (placed.ok() && where_.naming == TempNaming::Partial &&
        !still_named(temp_->fd(), where_.dir, where_.target.c_str())) {
      placed = overtaken_error();
    }
    temp_.reset();  // removes the new file unless it took the target's place
    if (placed.ok() && where_.dir == AT_FDCWD) sync_folder(where_.folder);
    if (placed.ok() && where_.dir != AT_FDCWD) ::fsync(where_.dir);
    return placed;
  }

  void abandon() override {
    flush_.stop();
    temp_.reset();
  }

 private:
  Replacement where_;
  std::optional<TempFile> temp_;
  // Declared after the file: stopped before the file is closed.
  BackgroundFlush flush_;
};

}  // namespace

// A handler that does nothing, unlike ignoring the signal, does not pass on to the programs this
// one starts. One set by someone else is kept.
void survive_file_size_limit() {
  static const bool installed = [] {
    struct sigaction current {};
    if (::sigaction(SIGXFSZ, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return false;
    struct sigaction quiet {};
    quiet.sa_handler = [](int) {};
    sigemptyset(&quiet.sa_mask);
    quiet.sa_flags = SA_RESTART;
    return ::sigaction(SIGXFSZ, &quiet, nullptr) == 0;
  }();
  (void)installed;
}

Result<std::unique_ptr<AtomicWriter>> open_atomic_writer(const fs::path& file, FileMode mode,
                                                         LinkMode links, TempNaming naming) {
  survive_file_size_limit();
  if (holds_nul(file)) return nul_in_path_error();
  auto where = prepare_replacement(file, mode, links, naming);
  if (!where.ok()) return where.error();
  auto temp = create_temp_file(*where);
  if (!temp.ok()) return temp.error();
  return std::unique_ptr<AtomicWriter>(
      std::make_unique<HostAtomicWriter>(std::move(*where), std::move(*temp)));
}

Status write_file_atomically(const fs::path& file, std::string_view bytes, FileMode mode,
                             LinkMode links) {
  auto writer = open_atomic_writer(file, mode, links);
  if (!writer.ok()) return writer.error();
  if (Status written = (*writer)->append(bytes); !written.ok()) return written;
  return (*writer)->commit();
}

Status replace_file_in_folder(int folder, const std::string& name, std::string_view bytes) {
  survive_file_size_limit();
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    return errno_error(EINVAL);
  }
  if (holds_nul(name)) return nul_in_path_error();
  Replacement where{.target = name, .folder = ".", .dir = folder};
  struct stat existing {};
  if (::fstatat(folder, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return fail_errno();
    // A new file is made as any new file is: with the user's default mode.
    where.as_made = true;
  } else {
    // The entry itself, not what a link names: a link is refused like a FIFO.
    if (Status kind = check_kind(existing.st_mode, where.links); !kind.ok()) return kind;
    if (!mode_allows_writing(existing)) return errno_error(EACCES);
    if (existing.st_uid != ::geteuid() && ::geteuid() != 0) return errno_error(EPERM);
    where.owner = existing.st_uid;
    where.group = existing.st_gid;
    where.mode = existing.st_mode & 07777;
  }
  remove_abandoned_temp_files_in(folder, where.target);
  // A new file is made with the user's default mode, which it takes with the target's place.
  auto temp = where.as_made
                  ? TempFile::create(hidden_name(where.folder, where.target, 0666), folder)
                  : create_temp_file(where);
  if (!temp.ok()) return temp.error();
  HostAtomicWriter writer(std::move(where), std::move(*temp));
  if (Status written = writer.append(bytes); !written.ok()) return written;
  return writer.commit();
}

Result<std::optional<fs::path>> write_new_file(const std::vector<fs::path>& names,
                                               std::string_view bytes, const fs::path& like,
                                               FileMode file_mode) {
  survive_file_size_limit();
  if (names.empty()) return std::optional<fs::path>{};
  if (holds_nul(like) || std::ranges::any_of(names, holds_nul)) return nul_in_path_error();
  struct stat original {};
  if (::stat(like.c_str(), &original) != 0) return errno_error(errno);
  const fs::path folder = folder_of(names.front());
  // The temporary name is that of the file copied, so an abandoned one goes with the next write
  // of that file.
  remove_abandoned_temp_files(folder / like.filename());
  auto temp = TempFile::create(hidden_name(folder, like, 0600));
  if (!temp.ok()) return temp.error();
  const mode_t mode = file_mode == FileMode::OwnerOnly ? mode_t{S_IRUSR | S_IWUSR}
                                                       : (original.st_mode & 0777) | S_IWUSR;
  if (Status claimed = temp->claim(::geteuid(), ::getegid(), mode); !claimed.ok()) {
    return claimed.error();
  }
  if (Status written = temp->write(bytes); !written.ok()) return written.error();
  if (Status opened = temp->open_up(mode); !opened.ok()) return opened.error();
  if (Status flushed = temp->flush(); !flushed.ok()) return flushed.error();
  for (const fs::path& name : names) {
    auto placed = temp->link_new(name);
    if (!placed.ok()) return placed.error();
    if (*placed) {
      sync_folder(folder);
      return std::optional<fs::path>{name};
    }
  }
  return std::optional<fs::path>{};
}

Result<std::optional<fs::path>> move_to_free_name(const fs::path& from,
                                                  const std::vector<fs::path>& names) {
  if (holds_nul(from) || std::ranges::any_of(names, holds_nul)) return nul_in_path_error();
  struct stat source {};
  if (::lstat(from.c_str(), &source) != 0) return errno_error(errno);
  if (!S_ISREG(source.st_mode)) return not_regular_file_error();
  for (const fs::path& name : names) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) {
      sync_folder(folder_of(name));
      return std::optional<fs::path>{name};
    }
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) return errno_error(errno);
    // No rename without overwriting here: a link never overwrites either.
    if (::link(from.c_str(), name.c_str()) != 0) {
      if (errno == EEXIST) continue;
      return errno_error(errno);
    }
    if (::unlink(from.c_str()) != 0) return errno_error(errno);
    sync_folder(folder_of(name));
    return std::optional<fs::path>{name};
  }
  return std::optional<fs::path>{};
}

}  // namespace qo::platform
