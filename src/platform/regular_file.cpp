/*
 * Opens a file by name and keeps the descriptor only if it turns out to be a regular file.
 * Otherwise the result carries the system's error and, where known, the kind of thing found.
 */
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qo::platform {
namespace {

// What stands in a regular file's place, in words.
std::string_view kind_text(mode_t mode) {
  if (S_ISLNK(mode)) return "a link";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "no regular file";
}

}  // namespace

RegularFileOpening open_regular_file(const std::filesystem::path& file, int flags, mode_t mode) {
  RegularFileOpening opening;
  const int fd = ::open(file.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  if (fd < 0) {
    opening.error = errno;
    // A link, or a FIFO or device that refused the opening.
    struct stat there {};
    // `lstat` describes a link itself, not its target. If nothing holds the name, `refused` stays
    // empty and the opening's own error stands.
    if (::lstat(file.c_str(), &there) == 0 && !S_ISREG(there.st_mode)) {
      opening.refused = kind_text(there.st_mode);
    }
    return opening;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    opening.error = errno;
    ::close(fd);
    return opening;
  }
  // A folder or FIFO can open successfully, so the descriptor itself is checked.
  if (!S_ISREG(info.st_mode)) {
    opening.error = EINVAL;
    opening.refused = kind_text(info.st_mode);
    ::close(fd);
    return opening;
  }
  opening.fd = fd;
  opening.size = static_cast<std::uint64_t>(info.st_size);
  return opening;
}

}  // namespace qo::platform
