#include "platform/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>
#include <utility>

#include "platform/atomic_file.h"

namespace qo::platform {
namespace {

// What stands in a regular file's place, in words.
const char* kind_text(mode_t mode) {
  if (S_ISLNK(mode)) return "a link";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "no regular file";
}

AppError system_error(int err) {
  return AppError::io(std::error_code(err, std::system_category()));
}

AppError not_regular(mode_t mode, int err) {
  return AppError::io_message(std::string(kind_text(mode)) + ", not a regular file",
                              std::error_code(err, std::system_category()));
}

// Why the opening failed: what holds the name when that is no regular file (a link, or a FIFO
// without a reader), else the system's error.
AppError open_error(const std::filesystem::path& file, int err) {
  struct stat there {};
  if (::lstat(file.c_str(), &there) == 0 && !S_ISREG(there.st_mode)) {
    return not_regular(there.st_mode, err);
  }
  return system_error(err);
}

}  // namespace

Result<log::OpenedLogFile> open_log_file(const std::filesystem::path& file,
                                         log::LogFileStart start) {
  survive_file_size_limit();
  const int fd =
      ::open(file.c_str(),
             O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return open_error(file, errno);
  std::FILE* stream = ::fdopen(fd, "ab");
  if (stream == nullptr) {
    const int err = errno;
    ::close(fd);
    return system_error(err);
  }
  log::OpenedLogFile opened{std::unique_ptr<std::FILE, log::CloseStream>(stream), 0};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return system_error(errno);
  if (!S_ISREG(info.st_mode)) return not_regular(info.st_mode, EINVAL);
  // Emptied only now that it is known to be a regular file; writes wait for the disk as usual.
  if (start == log::LogFileStart::Fresh && ::ftruncate(fd, 0) != 0) {
    return system_error(errno);
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return system_error(errno);
  }
  opened.size = start == log::LogFileStart::Fresh ? 0 : static_cast<std::uint64_t>(info.st_size);
  return opened;
}

}  // namespace qo::platform
