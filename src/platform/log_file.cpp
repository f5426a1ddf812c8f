/*
 * Opens the log through the regular-file check and readies it for appending: a stdio stream takes
 * over the descriptor, a fresh start empties the file, and the descriptor is set to blocking mode.
 * A step that fails returns its error at once.
 */
#include "platform/log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>
#include <utility>

#include "platform/atomic_file.h"
#include "platform/regular_file.h"

namespace qo::platform {
namespace {

AppError system_error(int err) {
  return AppError::io(std::error_code(err, std::system_category()));
}

}  // namespace

Result<log::OpenedLogFile> open_log_file(const std::filesystem::path& file,
                                         log::LogFileStart start) {
  survive_file_size_limit();
  const RegularFileOpening opening = open_regular_file(file, O_WRONLY | O_APPEND | O_CREAT, 0666);
  if (!opening.refused.empty()) {
    return AppError::io_message(std::string(opening.refused) + ", not a regular file",
                                std::error_code(opening.error, std::system_category()));
  }
  if (opening.fd < 0) return system_error(opening.error);
  std::FILE* stream = ::fdopen(opening.fd, "ab");
  if (stream == nullptr) {
    // Saved before `close`, which may overwrite errno. Without a stream the descriptor still has
    // to be closed by hand.
    const int err = errno;
    ::close(opening.fd);
    return system_error(err);
  }
  // The stream owns the descriptor from here on, so the returns below must not close it
  // themselves.
  log::OpenedLogFile opened{std::unique_ptr<std::FILE, log::CloseStream>(stream), 0};
  // Emptied only now that it is known to be a regular file; writes wait for the disk as usual.
  if (start == log::LogFileStart::Fresh && ::ftruncate(opening.fd, 0) != 0) {
    return system_error(errno);
  }
  const int flags = ::fcntl(opening.fd, F_GETFL);
  if (flags < 0 || ::fcntl(opening.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return system_error(errno);
  }
  // `opening.size` was taken before the truncation, so it no longer holds after a fresh start.
  opened.size = start == log::LogFileStart::Fresh ? 0 : opening.size;
  return opened;
}

}  // namespace qo::platform
