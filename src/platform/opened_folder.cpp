#include "platform/opened_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "core/app_error.h"
#include "platform/atomic_file.h"
#include "platform/host_errors.h"

namespace qo::platform {

Result<OpenedFolder> OpenedFolder::open(const std::filesystem::path& folder) {
  if (holds_nul(folder)) return nul_in_path_error();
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
  return replace_file_in_folder(fd_, name, bytes);
}

}  // namespace qo::platform
