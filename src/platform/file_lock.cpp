#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "core/app_error.h"
#include "core/utf8.h"
#include "platform/files.h"
#include "platform/host_errors.h"

namespace qo::platform {
namespace {

constexpr auto kPatience = std::chrono::seconds(10);
constexpr auto kRetry = std::chrono::milliseconds(5);

// Only another program holds the file this long: the program's own edits of one file take turns
// before they take its lock.
AppError held_elsewhere_error(const std::filesystem::path& file) {
  return AppError::io_message(fmt::format("{} is being changed by another program; try again",
                                          decode_utf8_lossy(file.filename().string())),
                              std::make_error_code(std::errc::resource_unavailable_try_again));
}

// Opens what the lock is taken on: the file, or its folder while there is no file (two edits that
// both find no file would each write their own and lose the other's). Nothing when neither exists.
Result<int> open_lock_target(const std::filesystem::path& file, bool& on_folder) {
  on_folder = false;
  // Only a regular file is edited; anything else is refused before it is opened.
  struct stat by_name {};
  if (::stat(file.c_str(), &by_name) == 0 && !S_ISREG(by_name.st_mode)) {
    return S_ISDIR(by_name.st_mode) ? errno_error(EISDIR) : not_regular_file_error();
  }
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd >= 0) return fd;
  if (errno != ENOENT) return errno_error(errno);
  const std::filesystem::path folder =
      file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
  const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0) return errno == ENOENT ? Result<int>(-1) : errno_error(errno);
  on_folder = true;
  return folder_fd;
}

}  // namespace

Result<FileEditLock> FileEditLock::acquire(const std::filesystem::path& file, LockWait* wait) {
  const auto give_up = std::chrono::steady_clock::now() + kPatience;
  WaitNotice notice(wait);
  for (;;) {
    bool on_folder = false;
    auto fd = open_lock_target(file, on_folder);
    if (!fd.ok()) return fd.error();
    if (*fd < 0) return FileEditLock(-1);
    FileEditLock lock(*fd, on_folder);
    while (::flock(*fd, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      if (err != EWOULDBLOCK && err != EINTR) return errno_error(err);
      if (std::chrono::steady_clock::now() > give_up) return held_elsewhere_error(file);
      if (err == EWOULDBLOCK) notice.tell();
      std::this_thread::sleep_for(kRetry);
    }
    // The holder before us may have replaced the file (then this lock holds the old one), created
    // it (then the file is what to hold) or removed it (then the folder is).
    struct stat by_fd {};
    struct stat by_name {};
    if (::fstat(*fd, &by_fd) != 0) return errno_error(errno);
    if (::stat(file.c_str(), &by_name) != 0) {
      if (errno != ENOENT) return errno_error(errno);
      if (on_folder) return lock;
      continue;
    }
    if (!on_folder && by_fd.st_dev == by_name.st_dev && by_fd.st_ino == by_name.st_ino) {
      return lock;
    }
  }
}

Result<FileEditLock> FileEditLock::acquire_folder(const std::filesystem::path& folder,
                                                  LockWait* wait) {
  const auto give_up = std::chrono::steady_clock::now() + kPatience;
  WaitNotice notice(wait);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? FileEditLock(-1) : Result<FileEditLock>(errno_error(errno));
  FileEditLock lock(fd, true);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    if (err != EWOULDBLOCK && err != EINTR) return errno_error(err);
    if (std::chrono::steady_clock::now() > give_up) return held_elsewhere_error(folder);
    if (err == EWOULDBLOCK) notice.tell();
    std::this_thread::sleep_for(kRetry);
  }
  return lock;
}

FileEditLock::~FileEditLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace qo::platform
