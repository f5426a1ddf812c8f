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

Status HostFiles::read_in_pieces(const fs::path& file,
                                 const std::function<Status(std::string_view)>& piece) const {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno_error(errno);
  char buffer[64 * 1024];
  Status outcome;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      outcome = errno_error(errno);
      break;
    }
    if (n == 0) break;
    outcome = piece(std::string_view(buffer, static_cast<std::size_t>(n)));
    if (!outcome.ok()) break;
  }
  ::close(fd);
  return outcome;
}

Result<std::string> HostFiles::read_file(const fs::path& file) const {
  std::string bytes;
  Status read = read_in_pieces(file, [&bytes](std::string_view piece) {
    bytes.append(piece);
    return Status{};
  });
  if (!read.ok()) return read.error();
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

Result<std::optional<fs::path>> HostFiles::write_new_file(const std::vector<fs::path>& names,
                                                          std::string_view bytes,
                                                          const fs::path& like, FileMode mode) {
  return platform::write_new_file(names, bytes, like, mode);
}

Status HostFiles::remove_file(const fs::path& file) {
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) return errno_error(errno);
  return {};
}

Status HostFiles::create_folders(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return AppError::io(ec);
  return {};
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
    const bool link = it->is_symlink(kind_ec);
    entries.push_back({it->path().filename().string(), kind, link});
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
