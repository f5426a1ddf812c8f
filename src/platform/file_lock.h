#pragma once

#include <filesystem>

#include "core/result.h"

namespace qo::platform {

// Told by `FileEditLock::acquire` and by a change of the registry store, on the thread that waits,
// when the lock is held by another holder and it starts to wait, and once that wait is over (the
// lock taken or given up).
class LockWait {
 public:
  virtual void waiting() = 0;
  virtual void done_waiting() = 0;

 protected:
  ~LockWait() = default;
};

// Tells the observer (when there is one) once that a lock is being waited for, and that the wait
// is over when it goes.
class WaitNotice {
 public:
  explicit WaitNotice(LockWait* wait) : wait_(wait) {}
  WaitNotice(const WaitNotice&) = delete;
  WaitNotice& operator=(const WaitNotice&) = delete;
  ~WaitNotice() {
    if (told_) wait_->done_waiting();
  }
  void tell() {
    if (wait_ == nullptr || told_) return;
    wait_->waiting();
    told_ = true;
  }

 private:
  LockWait* wait_;
  bool told_ = false;
};

// Holds a file against edits by the program's other processes (and other threads of this one)
// while it is read, compared and replaced: a lock on the file itself, which every edit of the
// program takes. Since an edit replaces the file by a rename, the lock is taken again whenever the
// name came to stand for a new file while it was being taken. While there is no file its folder is
// held instead, so two edits that both find no file take turns too; a missing folder is held by
// nothing.
class FileEditLock {
 public:
  // Waits up to 10 s for another holder; then `Io` "{file name} is being changed by another
  // program; try again".
  static Result<FileEditLock> acquire(const std::filesystem::path& file, LockWait* wait = nullptr);

  // Holds a whole folder instead, for an edit that replaces several of its files one after the
  // other (a file, then its backups): a lock on a file goes stale once the file is replaced, and
  // another edit could begin while this one still has backups to settle. Every edit of those files
  // takes this lock. A missing folder is held by nothing. Waits as `acquire` does.
  static Result<FileEditLock> acquire_folder(const std::filesystem::path& folder,
                                             LockWait* wait = nullptr);

  // Whether this lock holds the file's folder (there was no file to hold).
  bool holds_folder() const { return on_folder_; }

  FileEditLock(FileEditLock&& other) noexcept : fd_(other.fd_), on_folder_(other.on_folder_) {
    other.fd_ = -1;
  }
  FileEditLock& operator=(FileEditLock&&) = delete;
  FileEditLock(const FileEditLock&) = delete;
  ~FileEditLock();

 private:
  explicit FileEditLock(int fd, bool on_folder = false) : fd_(fd), on_folder_(on_folder) {}
  int fd_;
  bool on_folder_;
};

}  // namespace qo::platform
