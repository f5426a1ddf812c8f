/*
 * Carries out the `Files` operations on the host's file system, along with the free helpers that
 * work over any `Files`. Reads go through `OpenedFile`, which checks that the name stands for a
 * regular file, opens it and checks the descriptor again; `read_file` then gathers the content and
 * `read_in_pieces` hands it on. Atomic writes, new files and moves are passed to the platform
 * functions of like name, and `write_in_folder` works through an `OpenedFolder`. Failures come
 * back as `Result` or `Status` values built from the system's error. `HostFiles` has no state of
 * its own, so one shared instance serves every caller of `host_files`.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/app_error.h"
#include "core/utf8.h"
#include "platform/atomic_file.h"
#include "platform/files.h"
#include "platform/host_errors.h"
#include "platform/opened_folder.h"

namespace qo::platform {
namespace fs = std::filesystem;

namespace {

// The sum is held in nanoseconds and then cut to the system clock's own tick, so two times closer
// than a tick may compare equal.
std::chrono::system_clock::time_point time_of(const timespec& time) {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec)));
}

FileKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::File;
  if (S_ISDIR(mode)) return FileKind::Folder;
  return FileKind::Other;
}

}  // namespace

bool is_missing_file(const AppError& error) {
  // The kind is checked before the code, so an error of another kind is not taken for a missing
  // file.
  return error.kind() == AppError::Kind::Io &&
         error.io_code() == std::errc::no_such_file_or_directory;
}

AppError too_large_file_error(std::uint64_t limit) {
  return AppError::io_message(fmt::format("the file is larger than {}", size_text(limit)),
                              std::make_error_code(std::errc::file_too_large));
}

bool is_too_large_file(const AppError& error) {
  return error.kind() == AppError::Kind::Io && error.io_code() == std::errc::file_too_large;
}

// A unit is used only when it divides the size evenly, so the text is exact: 16777216 gives "16
// MiB", 1572864 gives "1536 KiB", and 1536 gives "1536 bytes".
std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kKiB = 1024;
  constexpr std::uint64_t kMiB = 1024 * kKiB;
  if (bytes >= kMiB && bytes % kMiB == 0) return fmt::format("{} MiB", bytes / kMiB);
  if (bytes >= kKiB && bytes % kKiB == 0) return fmt::format("{} KiB", bytes / kKiB);
  return fmt::format("{} bytes", bytes);
}

std::optional<std::string> read_utf8_file(const Files& files, const fs::path& file,
                                          std::uint64_t limit) {
  auto bytes = files.read_file(file, limit);
  // A failed read and text that is not UTF-8 give the same empty answer; a caller that must tell
  // them apart has to use `read_file`.
  if (!bytes.ok() || !is_valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

std::optional<FileKind> file_kind(const Files& files, const fs::path& path) {
  auto info = files.stat(path);
  // Two layers are opened here: the `Result` fails when the path cannot be looked at, and the
  // optional inside it is empty when nothing exists there.
  if (!info.ok() || !*info) return std::nullopt;
  return (*info)->kind;
}

namespace {

Status refuse_unless_regular(mode_t mode) {
  if (S_ISREG(mode)) return {};
  if (S_ISDIR(mode)) return errno_error(EISDIR);
  return not_regular_file_error();
}

// A regular file opened for reading. What is not a regular file is refused before it is opened
// when the name shows it, and after (without waiting: a FIFO with no writer would hold the caller
// in the opening for good) when something took the name's place in between.
class OpenedFile {
 public:
  // From the moment `opened` is made it owns the descriptor, so the later error returns close it.
  // The returned error is built before that destructor runs, so closing cannot change the `errno`
  // it reports.
  static Result<OpenedFile> open(const fs::path& file) {
    if (holds_nul(file)) return nul_in_path_error();
    struct stat by_name {};
    if (::stat(file.c_str(), &by_name) != 0) return errno_error(errno);
    if (Status kind = refuse_unless_regular(by_name.st_mode); !kind.ok()) return kind.error();
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return errno_error(errno);
    OpenedFile opened(fd);
    if (::fstat(fd, &opened.info_) != 0) return errno_error(errno);
    if (Status kind = refuse_unless_regular(opened.info_.st_mode); !kind.ok()) return kind.error();
    return opened;
  }

  // The moved-from object gives up its descriptor (-1), or both destructors would close the same
  // number, which may by then belong to another file.
  OpenedFile(OpenedFile&& other) noexcept : fd_(other.fd_), info_(other.info_) { other.fd_ = -1; }
  OpenedFile& operator=(OpenedFile&&) = delete;
  ~OpenedFile() {
    if (fd_ >= 0) ::close(fd_);
  }

  // The size as it was at opening; the file may grow or shrink while it is read, so it is a hint
  // and not a bound.
  std::uint64_t size() const { return static_cast<std::uint64_t>(info_.st_size); }

  // Reads up to `max` bytes into `buffer`; 0 at the end of the file.
  Result<std::size_t> read(char* buffer, std::size_t max) const {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, max);
      if (n >= 0) return static_cast<std::size_t>(n);
      // A read interrupted by a signal before it got any bytes is tried again. One that gives
      // fewer bytes than asked is a normal result, so callers loop until 0.
      if (errno != EINTR) return errno_error(errno);
    }
  }

 private:
  explicit OpenedFile(int fd) : fd_(fd) {}
  int fd_;
  struct stat info_ {};
};

constexpr std::size_t kPieceBytes = 64 * 1024;

}  // namespace

// The buffer is used again for each piece, so the view is good only during the call to `piece`.
// Pieces are cut by byte count and may split a line or a UTF-8 character. An empty file succeeds
// without a call.
Status HostFiles::read_in_pieces(const fs::path& file,
                                 const std::function<Status(std::string_view)>& piece) const {
  auto opened = OpenedFile::open(file);
  if (!opened.ok()) return opened.error();
  std::vector<char> buffer(kPieceBytes);
  for (;;) {
    auto n = opened->read(buffer.data(), buffer.size());
    if (!n.ok()) return n.error();
    if (*n == 0) return {};
    if (Status taken = piece(std::string_view(buffer.data(), *n)); !taken.ok()) return taken;
  }
}

Result<std::string> HostFiles::read_file(const fs::path& file, std::uint64_t limit) const {
  auto opened = OpenedFile::open(file);
  if (!opened.ok()) return opened.error();
  // A file far past the limit is not read at all; one that grows past it while it is read is
  // refused at the limit.
  if (opened->size() > limit) return too_large_file_error(limit);
  std::string bytes;
  // A byte of room past the size it has, so that the read that finds its end needs no more: a
  // file of many megabytes is not moved to a larger buffer to learn that it has ended.
  bytes.resize(static_cast<std::size_t>(opened->size()) + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (filled > limit) return too_large_file_error(limit);
      // The buffer grows to at most `limit` + 1 bytes; filling that last byte proves the file too
      // long. With a limit of 100, a file of 10 bytes starts with 11; if it has grown, the next
      // size is 11 + min(65536, 90) = 101, and 101 bytes read are refused.
      bytes.resize(filled + std::min<std::size_t>(kPieceBytes, limit + 1 - filled));
    }
    auto n = opened->read(bytes.data() + filled, bytes.size() - filled);
    if (!n.ok()) return n.error();
    if (*n == 0) break;
    filled += *n;
  }
  // Drops the unused room, so the string is as long as what was read, also when the file shrank
  // after it was opened.
  bytes.resize(filled);
  return bytes;
}

Status HostFiles::write_file_atomically(const fs::path& file, std::string_view bytes, FileMode mode,
                                        LinkMode links) {
  // The `platform::` is needed: the bare name would find this member and call it without end. The
  // same holds for the other calls below that share their method's name.
  return platform::write_file_atomically(file, bytes, mode, links);
}

Result<std::unique_ptr<AtomicWriter>> HostFiles::atomic_writer(const fs::path& file, FileMode mode,
                                                               LinkMode links, TempNaming naming) {
  return open_atomic_writer(file, mode, links, naming);
}

void HostFiles::remove_abandoned_partial_files(const fs::path& folder) {
  platform::remove_abandoned_partial_files(folder);
}

void HostFiles::remove_abandoned_temp_files(const fs::path& file) {
  platform::remove_abandoned_temp_files(file);
}

Status HostFiles::create_new_file(const fs::path& file) {
  if (holds_nul(file)) return nul_in_path_error();
  // O_EXCL: created only when nothing of that name exists, a link included.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno_error(errno);
  ::close(fd);
  return {};
}

Result<std::optional<fs::path>> HostFiles::write_new_file(const std::vector<fs::path>& names,
                                                          std::string_view bytes,
                                                          const fs::path& like, FileMode mode) {
  return platform::write_new_file(names, bytes, like, mode);
}

Result<std::optional<fs::path>> HostFiles::move_to_free_name(const fs::path& from,
                                                             const std::vector<fs::path>& names) {
  return platform::move_to_free_name(from, names);
}

Status HostFiles::remove_file(const fs::path& file) {
  if (holds_nul(file)) return nul_in_path_error();
  // `unlink` removes a final link itself and leaves the file it points to.
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) return errno_error(errno);
  return {};
}

Status HostFiles::create_folders(const fs::path& folder) {
  if (holds_nul(folder)) return nul_in_path_error();
  std::error_code ec;
  fs::create_directories(folder, ec);
  // Folders that already exist leave `ec` clear, so asking again for the same folder succeeds.
  if (ec) return AppError::io(ec);
  return {};
}

Result<std::optional<FileInfo>> HostFiles::stat(const fs::path& path) const {
  if (holds_nul(path)) return nul_in_path_error();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // ENOTDIR means that a part of the path before the last is not a folder, as in "a/b" where "a"
    // is a file, so nothing can exist there. A link whose target is gone gives ENOENT and also
    // counts as missing.
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<FileInfo>();
    return errno_error(errno);
  }
  return std::optional<FileInfo>(
      FileInfo{.kind = kind_of(st.st_mode),
               .size = static_cast<std::uint64_t>(st.st_size),
               .modified = time_of(st.st_mtim),
               .identity = {.device = static_cast<std::uint64_t>(st.st_dev),
                            .number = static_cast<std::uint64_t>(st.st_ino)},
               .changed = time_of(st.st_ctim)});
}

bool HostFiles::is_executable_file(const fs::path& path) const {
  struct stat st {};
  // `access` alone would also pass a folder that may be searched, so the regular file test comes
  // first.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

Result<fs::path> HostFiles::canonical(const fs::path& path) const {
  if (holds_nul(path)) return nul_in_path_error();
  std::error_code ec;
  fs::path found = fs::canonical(path, ec);
  if (ec) return AppError::io(ec);
  return found;
}

Result<std::vector<FolderEntry>> HostFiles::list_folder(const fs::path& folder) const {
  if (holds_nul(folder)) return nul_in_path_error();
  std::error_code ec;
  std::vector<FolderEntry> entries;
  // A failed step sets `ec` and ends the loop; the entries gathered so far are then dropped for
  // the error, so a caller does not take part of a folder for the whole.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // Kept apart from `ec` so that one entry that cannot be looked at does not end the listing. A
    // link to nothing is listed as `Other` with `link` set.
    std::error_code kind_ec;
    const auto status = it->status(kind_ec);
    const FileKind kind = fs::is_regular_file(status) ? FileKind::File
                          : fs::is_directory(status)  ? FileKind::Folder
                                                      : FileKind::Other;
    const bool link = it->is_symlink(kind_ec);
    entries.push_back({it->path().filename().string(), kind, link});
  }
  if (ec) return AppError::io(ec);
  // The system gives entries in no set order; sorting by bytes of the name makes the answer
  // repeatable.
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return entries;
}

std::shared_ptr<Files> host_files() {
  // Made at the first call, which the language keeps to one thread, and shared from then on.
  static const std::shared_ptr<Files> files = std::make_shared<HostFiles>();
  return files;
}

Status HostFiles::write_in_folder(const fs::path& folder, const std::string& name,
                                  std::string_view bytes,
                                  const std::function<Status(const fs::path&)>& check) {
  if (holds_nul(name)) return nul_in_path_error();
  auto opened = OpenedFolder::open(folder);
  if (!opened.ok()) return opened.error();
  const auto real = opened->real_path();
  if (!real.ok()) return real.error();
  // The check comes before `write_file`, so a refusal returns with the write not begun. It is
  // given the path of the folder already opened, and the write goes through that same `opened`
  // object instead of looking up `folder` again.
  if (Status allowed = check(*real); !allowed.ok()) return allowed;
  return opened->write_file(name, bytes);
}

}  // namespace qo::platform
