#include "platform/opened_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/app_error.h"
#include "platform/atomic_file.h"
#include "platform/host_errors.h"

namespace qo::platform {
namespace {

bool is_our_group(gid_t group) {
  if (group == ::getegid()) return true;
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
  const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
  return count > 0 && std::find(groups.begin(), groups.begin() + count, group) != groups.end();
}

// Whether `name` can be replaced in one step: the new content goes to a new file beside it, so
// this user must be able to make files in the folder, and the new file takes the old one's owner
// and group, which only the administrator may give away.
bool replaceable_in_one_step(int folder, const std::string& name) {
  if (::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) != 0) return false;
  struct stat existing {};
  if (::fstatat(folder, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0) return true;
  // What is no regular file the replacement refuses; the administrator may give any owner.
  if (!S_ISREG(existing.st_mode) || ::geteuid() == 0) return true;
  return existing.st_uid == ::geteuid() && is_our_group(existing.st_gid);
}

// Closes the file it holds when dropped.
struct FileCloser {
  explicit FileCloser(int opened) : fd(opened) {}
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;
  ~FileCloser() { ::close(fd); }
  int fd;
};

// A file that is there refused as the replacement refuses it: only a regular file is written.
Status refuse_unless_regular(mode_t mode) {
  if (S_ISREG(mode)) return {};
  if (S_ISDIR(mode)) return errno_error(EISDIR);
  return not_regular_file_error();
}

// Writes `name` in the folder as a plain write does: the file created when missing (with the
// user's default mode) and truncated when present, keeping its owner and mode. Never through a
// link, and nothing is opened that is not a regular file (a FIFO or a device reacts to opening).
// A write that fails part way leaves the file as far as it got.
Status write_in_place(int folder, const std::string& name, std::string_view bytes) {
  survive_file_size_limit();
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    return errno_error(EINVAL);
  }
  if (holds_nul(name)) return nul_in_path_error();
  struct stat entry {};
  if (::fstatat(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0) {
    if (Status kind = refuse_unless_regular(entry.st_mode); !kind.ok()) return kind;
  } else if (errno != ENOENT) {
    return errno_error(errno);
  }
  const int fd =
      ::openat(folder, name.c_str(),
               O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return errno == ELOOP ? not_regular_file_error() : errno_error(errno);
  const FileCloser closer{fd};
  // Something else may have taken the name's place since it was looked at.
  if (::fstat(fd, &entry) != 0) return errno_error(errno);
  if (Status kind = refuse_unless_regular(entry.st_mode); !kind.ok()) return kind;
  if (::ftruncate(fd, 0) != 0) return errno_error(errno);
  for (std::size_t written = 0; written < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno_error(errno);
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return errno_error(errno);
  return {};
}

}  // namespace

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
  // What a killed write of a file of this kind left in this folder goes with this one.
  remove_abandoned_temp_files_ending(fd_, std::filesystem::path(name).extension().string());
  if (replaceable_in_one_step(fd_, name)) return replace_file_in_folder(fd_, name, bytes);
  return write_in_place(fd_, name, bytes);
}

}  // namespace qo::platform
