#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include "core/app_error.h"
#include "core/utf8.h"
#include "platform/atomic_file.h"
#include "platform/files.h"

namespace qo::platform {
namespace fs = std::filesystem;

namespace {

AppError errno_error(int err) {
  return AppError::io(std::error_code(err != 0 ? err : EIO, std::system_category()));
}

FileKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::File;
  if (S_ISDIR(mode)) return FileKind::Folder;
  return FileKind::Other;
}

}  // namespace

bool is_missing_file(const AppError& error) {
  return error.kind() == AppError::Kind::Io &&
         error.io_code() == std::errc::no_such_file_or_directory;
}

std::optional<std::string> read_utf8_file(const Files& files, const fs::path& file) {
  auto bytes = files.read_file(file);
  if (!bytes.ok() || !is_valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

Result<std::string> HostFiles::read_file(const fs::path& file) const {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno_error(errno);
  std::string bytes;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return errno_error(err);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

Status HostFiles::write_file_atomically(const fs::path& file, std::string_view bytes,
                                        FileMode mode) {
  return platform::write_file_atomically(file, bytes, mode);
}

Result<std::unique_ptr<AtomicWriter>> HostFiles::atomic_writer(const fs::path& file,
                                                               FileMode mode) {
  return open_atomic_writer(file, mode);
}

Result<std::optional<FileInfo>> HostFiles::stat(const fs::path& path) const {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<FileInfo>();
    return errno_error(errno);
  }
  const auto modified = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  return std::optional<FileInfo>(
      FileInfo{kind_of(st.st_mode), static_cast<std::uint64_t>(st.st_size), modified});
}

Result<std::vector<FolderEntry>> HostFiles::list_folder(const fs::path& folder) const {
  std::error_code ec;
  std::vector<FolderEntry> entries;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind_ec;
    const auto status = it->status(kind_ec);
    const FileKind kind = fs::is_regular_file(status) ? FileKind::File
                          : fs::is_directory(status)  ? FileKind::Folder
                                                      : FileKind::Other;
    entries.push_back({it->path().filename().string(), kind});
  }
  if (ec) return AppError::io(ec);
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return entries;
}

std::shared_ptr<Files> host_files() {
  static const std::shared_ptr<Files> files = std::make_shared<HostFiles>();
  return files;
}

}  // namespace qo::platform
