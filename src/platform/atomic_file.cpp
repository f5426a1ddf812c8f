#include "platform/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "core/app_error.h"
#include "platform/files.h"

namespace qo::platform {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTempInfix = ".tmp-";
constexpr std::size_t kTempSuffixLength = 6;  // mkostemp's "XXXXXX"

AppError errno_error(int err) {
  return AppError::io(std::error_code(err, std::system_category()));
}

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

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A temporary file beside its target. It is created owner-only and locked for as long as this
// process holds it: a process killed while writing leaves it unlocked, which is how a later write
// tells an abandoned file from one being written. Removed when dropped unless it was put in place.
class TempFile {
 public:
  static Result<TempFile> create(const fs::path& folder, const std::string& prefix) {
    for (int attempt = 0; attempt < 8; ++attempt) {
      std::string path = (folder / (prefix + std::string(kTempSuffixLength, 'X'))).string();
      const int fd = ::mkostemp(path.data(), O_CLOEXEC);
      if (fd < 0) return errno_error(errno);
      TempFile file(fd, std::move(path));
      // A clean-up may have taken the file between its creation and the lock (it holds the lock,
      // or has removed the name already); start again then.
      if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) return errno_error(errno);
        file.path_.clear();  // the clean-up removes it
        continue;
      }
      struct stat by_fd {};
      struct stat by_name {};
      if (::fstat(fd, &by_fd) == 0 && ::lstat(file.path_.c_str(), &by_name) == 0 &&
          same_file(by_fd, by_name)) {
        return file;
      }
      file.path_.clear();  // not ours to remove any more
    }
    return errno_error(EAGAIN);
  }

  TempFile(TempFile&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
    other.fd_ = -1;
    other.path_.clear();
  }
  TempFile& operator=(TempFile&&) = delete;
  ~TempFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
    if (fd_ >= 0) ::close(fd_);
  }

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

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

  // Gives the complete file its owner and mode, exactly, and flushes it to disk.
  Status seal(uid_t owner, gid_t group, mode_t mode) {
    struct stat now {};
    if (::fstat(fd_, &now) != 0) return fail_errno();
    // A change of owner clears the set-user and set-group bits, so it comes first.
    if ((now.st_uid != owner || now.st_gid != group) && ::fchown(fd_, owner, group) != 0) {
      return fail_errno();
    }
    if (::fchmod(fd_, mode) != 0) return fail_errno();
    // The system may drop a bit silently (the set-group bit for a group we are not in).
    if (::fstat(fd_, &now) != 0) return fail_errno();
    if ((now.st_mode & 07777) != mode) return errno_error(EPERM);
    if (::fsync(fd_) != 0) return fail_errno();
    return {};
  }

  // Renames the file over `target`.
  Status replace(const fs::path& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) return fail_errno();
    path_.clear();
    return {};
  }

  // Links the file under `name` unless something exists there; false when the name is taken.
  Result<bool> link_new(const fs::path& name) {
    if (::link(path_.c_str(), name.c_str()) != 0) {
      if (errno == EEXIST) return false;
      return errno_error(errno);
    }
    return true;
  }

 private:
  TempFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

  int fd_;
  std::string path_;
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

// `check_kind` of what is at `target` now (the entry itself, not what a link names).
Status check_entry(const fs::path& target, LinkMode links) {
  struct stat entry {};
  if (::lstat(target.c_str(), &entry) != 0) return errno == ENOENT ? Status{} : fail_errno();
  return check_kind(entry.st_mode, links);
}

}  // namespace

Status check_replaceable(const fs::path& file) {
  struct stat existing {};
  if (::stat(file.c_str(), &existing) != 0) return errno == ENOENT ? Status{} : fail_errno();
  if (Status kind = check_kind(existing.st_mode, LinkMode::FollowToFile); !kind.ok()) return kind;
  if (!mode_allows_writing(existing)) return errno_error(EACCES);
  // Only the administrator may give a file to another owner.
  if (existing.st_uid != ::geteuid() && ::geteuid() != 0) return errno_error(EPERM);
  return {};
}

void remove_abandoned_temp_files(const fs::path& target) {
  const std::string prefix = temp_prefix(target);
  DIR* dir = ::opendir(folder_of(target).c_str());
  if (dir == nullptr) return;
  const int dir_fd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (!name.starts_with(prefix) || name.size() != prefix.size() + kTempSuffixLength) continue;
    const int fd = ::openat(dir_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    // Locked: a live writer holds it. Unlocked: its writer is gone.
    struct stat by_fd {};
    struct stat by_name {};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &by_fd) == 0 && S_ISREG(by_fd.st_mode) &&
        ::fstatat(dir_fd, entry->d_name, &by_name, AT_SYMLINK_NOFOLLOW) == 0 &&
        same_file(by_fd, by_name)) {
      ::unlinkat(dir_fd, entry->d_name, 0);
    }
    ::close(fd);
  }
  ::closedir(dir);
}

namespace {

// Where a replacement goes and the owner and mode its new content must keep.
struct Replacement {
  fs::path target;
  fs::path folder;
  LinkMode links = LinkMode::FollowToFile;
  uid_t owner = ::geteuid();
  gid_t group = ::getegid();
  mode_t mode = 0600;  // a new file is ours alone
};

Result<Replacement> prepare_replacement(const fs::path& file, FileMode file_mode, LinkMode links) {
  std::error_code ec;
  Replacement where;
  where.target = file;
  where.links = links;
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
  } else if (S_ISREG(existing.st_mode)) {
    // (A link that the new file replaces is no old version of it: the new file is ours alone.)
    if (Status replaceable = check_replaceable(where.target); !replaceable.ok()) {
      return replaceable.error();
    }
    where.owner = existing.st_uid;
    where.group = existing.st_gid;
    where.mode = file_mode == FileMode::OwnerOnly ? 0600 : existing.st_mode & 07777;
  }
  remove_abandoned_temp_files(where.target);
  return where;
}

constexpr std::string_view kWriterDone = "the file was already committed or abandoned";

class HostAtomicWriter final : public AtomicWriter {
 public:
  HostAtomicWriter(Replacement where, TempFile temp)
      : where_(std::move(where)), temp_(std::move(temp)) {}

  Status append(std::string_view chunk) override {
    if (!temp_) return AppError::io_message(std::string(kWriterDone));
    Status written = temp_->write(chunk);
    if (!written.ok()) abandon();
    return written;
  }

  Status commit() override {
    if (!temp_) return AppError::io_message(std::string(kWriterDone));
    Status placed = temp_->seal(where_.owner, where_.group, where_.mode);
    // Something else may have taken the file's place while it was written.
    if (placed.ok()) placed = check_entry(where_.target, where_.links);
    if (placed.ok()) placed = temp_->replace(where_.target);
    temp_.reset();  // removes the new file unless it took the target's place
    if (placed.ok()) sync_folder(where_.folder);
    return placed;
  }

  void abandon() override { temp_.reset(); }

 private:
  Replacement where_;
  std::optional<TempFile> temp_;
};

}  // namespace

Result<std::unique_ptr<AtomicWriter>> open_atomic_writer(const fs::path& file, FileMode mode,
                                                         LinkMode links) {
  auto where = prepare_replacement(file, mode, links);
  if (!where.ok()) return where.error();
  auto temp = TempFile::create(where->folder, temp_prefix(where->target));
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

Result<std::optional<fs::path>> write_new_file(const std::vector<fs::path>& names,
                                               std::string_view bytes, const fs::path& like,
                                               FileMode file_mode) {
  if (names.empty()) return std::optional<fs::path>{};
  struct stat original {};
  if (::stat(like.c_str(), &original) != 0) return errno_error(errno);
  const fs::path folder = folder_of(names.front());
  // The temporary name is that of the file copied, so an abandoned one goes with the next write
  // of that file.
  remove_abandoned_temp_files(folder / like.filename());
  auto temp = TempFile::create(folder, temp_prefix(like));
  if (!temp.ok()) return temp.error();
  if (Status written = temp->write(bytes); !written.ok()) return written.error();
  const mode_t mode = file_mode == FileMode::OwnerOnly ? mode_t{S_IRUSR | S_IWUSR}
                                                       : (original.st_mode & 0777) | S_IWUSR;
  if (Status sealed = temp->seal(::geteuid(), ::getegid(), mode); !sealed.ok()) {
    return sealed.error();
  }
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

}  // namespace qo::platform
