#include "platform/opened_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "core/app_error.h"
#include "platform/atomic_file.h"

namespace qo::platform {
namespace {

AppError errno_error(int err) {
  return AppError::io(std::error_code(err, std::system_category()));
}

// Closes a descriptor when it goes out of scope.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Result<OpenedFolder> OpenedFolder::open(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno_error(errno);
  return OpenedFolder(fd);
}

OpenedFolder::OpenedFolder(OpenedFolder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

OpenedFolder& OpenedFolder::operator=(OpenedFolder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

OpenedFolder::~OpenedFolder() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::filesystem::path> OpenedFolder::real_path() const {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd_), error);
  if (error) return AppError::io(error);
  return path;
}

Status OpenedFolder::write_file(const std::string& name, std::string_view bytes) const {
  // Not O_TRUNC: nothing is changed before the file is known to be a regular file. O_NONBLOCK
  // keeps a pipe without a reader from holding the call.
  Descriptor file{
      ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666)};
  if (file.fd < 0) return errno_error(errno);
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return errno_error(errno);
  if (!S_ISREG(info.st_mode)) {
    return AppError::io_message("not a regular file: " + name);
  }
  if (::ftruncate(file.fd, 0) != 0) return errno_error(errno);
  survive_file_size_limit();
  while (!bytes.empty()) {
    const ssize_t written = ::write(file.fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno_error(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  const int fd = std::exchange(file.fd, -1);
  if (::close(fd) != 0) return errno_error(errno);
  return {};
}

}  // namespace qo::platform
