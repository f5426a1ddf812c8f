#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include "core/app_error.h"

namespace qo::platform {
namespace {

constexpr auto kPatience = std::chrono::seconds(10);
constexpr auto kRetry = std::chrono::milliseconds(5);

AppError errno_error(int err) {
  return AppError::io(std::error_code(err, std::system_category()));
}

}  // namespace

Result<FileEditLock> FileEditLock::acquire(const std::filesystem::path& file) {
  const auto give_up = std::chrono::steady_clock::now() + kPatience;
  for (;;) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      if (errno == ENOENT) return FileEditLock(-1);
      return errno_error(errno);
    }
    FileEditLock lock(fd);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) return errno_error(errno);
      if (std::chrono::steady_clock::now() > give_up) return errno_error(EWOULDBLOCK);
      std::this_thread::sleep_for(kRetry);
    }
    // The holder before us may have replaced the file: then this lock holds the old one.
    struct stat by_fd {};
    struct stat by_name {};
    if (::fstat(fd, &by_fd) != 0) return errno_error(errno);
    if (::stat(file.c_str(), &by_name) != 0) {
      if (errno == ENOENT) return FileEditLock(-1);
      return errno_error(errno);
    }
    if (by_fd.st_dev == by_name.st_dev && by_fd.st_ino == by_name.st_ino) return lock;
  }
}

FileEditLock::~FileEditLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace qo::platform
