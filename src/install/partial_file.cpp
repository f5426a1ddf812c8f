#include "install/partial_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <system_error>

#include "core/logging.h"
#include "core/uuid.h"
#include "platform/atomic_file.h"

namespace qo::install {
namespace {

// How much is written between two flushes beside the transfer. Each takes the disk a few ms for
// this much; the transfer goes on meanwhile, and the flush at the end only has the rest.
constexpr uint64_t kFlushStep = 8 << 20;

AppError io_error(int error) {
  return AppError::io(std::error_code(error, std::generic_category()));
}

// A write past the file-size limit is that write's error (EFBIG), not the end of the program: the
// signal the system sends with it gets a handler that does nothing. A handler, unlike ignoring the
// signal, does not pass on to the programs this one starts. One set by someone else is kept.
void survive_file_size_limit() {
  static const bool installed = [] {
    struct sigaction current {};
    if (::sigaction(SIGXFSZ, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return false;
    struct sigaction quiet {};
    quiet.sa_handler = [](int) {};
    sigemptyset(&quiet.sa_mask);
    quiet.sa_flags = SA_RESTART;
    return ::sigaction(SIGXFSZ, &quiet, nullptr) == 0;
  }();
  (void)installed;
}

// A random part for a partial file's name, so that no other download picks the same one.
std::string random_tag() {
  std::string tag = new_uuid_v4();
  tag.erase(std::remove(tag.begin(), tag.end(), '-'), tag.end());
  return tag.substr(0, 16);
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The open file `fd` is still the one that `path` names (no one removed or replaced it).
bool still_named(int fd, const std::filesystem::path& path) {
  struct stat opened {};
  struct stat named {};
  return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         same_file(opened, named);
}

}  // namespace

PartialFile::PartialFile(std::filesystem::path final_path) : final_(std::move(final_path)) {}

PartialFile::~PartialFile() {
  discard();
}

Status PartialFile::create() {
  survive_file_size_limit();
  // A clean-up in another program may take a partial file between its creation and its lock;
  // a new name is tried then.
  for (int attempt = 0;; ++attempt) {
    if (Status opened = open_new(); !opened.ok()) return opened;
    if (still_named(fd_, partial_) || attempt == 2) return {};
    ::close(fd_);
    fd_ = -1;
    exists_ = false;
  }
}

Status PartialFile::open_new() {
  partial_ = final_.string() + "." + random_tag() + std::string(kPartialSuffix);
  fd_ = ::open(partial_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd_ < 0) return io_error(errno);
  exists_ = true;
  // The lock tells a clean-up that this partial file is in use.
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    discard();
    return io_error(error);
  }
  return {};
}

Status PartialFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return io_error(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    written_ += static_cast<uint64_t>(n);
  }
  if (written_ - flush_asked_at_ >= kFlushStep) {
    flush_asked_at_ = written_;
    request_flush();
  }
  return {};
}

void PartialFile::request_flush() {
  if (!flusher_.joinable()) {
    try {
      flusher_ = std::thread([this] { run_flusher(); });
    } catch (const std::system_error&) {
      return;  // without the thread everything is flushed at the end
    }
  }
  {
    std::lock_guard lock(mutex_);
    flush_wanted_ = true;
  }
  changed_.notify_one();
}

void PartialFile::run_flusher() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return flush_wanted_ || stopping_; });
    if (stopping_) return;
    flush_wanted_ = false;
    lock.unlock();
    // Writes go on meanwhile; what they add is left to the next flush.
    const int failed = ::fdatasync(fd_) == 0 ? 0 : errno;
    lock.lock();
    if (failed != 0 && flush_error_ == 0) flush_error_ = failed;
  }
}

void PartialFile::stop_flusher() {
  if (!flusher_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_one();
  flusher_.join();
}

Status PartialFile::finish() {
  stop_flusher();
  if (flush_error_ != 0) return io_error(flush_error_);
  if (::fsync(fd_) != 0) return io_error(errno);
  return {};
}

Status PartialFile::commit() {
  std::error_code ec;
  std::filesystem::rename(partial_, final_, ec);
  if (ec) return AppError::io(ec);
  exists_ = false;
  const bool ours = still_named(fd_, final_);
  const int closed = ::close(fd_);
  fd_ = -1;
  if (!ours) return AppError::invalid_input("a download of this file is already running");
  if (closed != 0) return io_error(errno);
  platform::sync_folder(final_.parent_path());
  return {};
}

void PartialFile::discard() {
  stop_flusher();
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!exists_) return;
  exists_ = false;
  std::error_code ec;
  std::filesystem::remove(partial_, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    log::get(log::kNet)->warn("cannot remove partial download {}: {}", partial_.string(),
                              ec.message());
  }
}

void remove_abandoned_partials(const std::filesystem::path& folder) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::filesystem::path& path = entry.path();
    if (!path.filename().string().ends_with(kPartialSuffix)) continue;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // A link, or a file in use by a running download (its lock is held), or gone already.
    if (fd < 0 && errno != ELOOP) continue;
    const bool abandoned = fd < 0 || (::flock(fd, LOCK_EX | LOCK_NB) == 0 && still_named(fd, path));
    if (abandoned && ::unlink(path.c_str()) != 0 && errno != ENOENT) {
      log::get(log::kNet)->warn("cannot remove partial download {}: {}", path.string(),
                                std::generic_category().message(errno));
    }
    if (fd >= 0) ::close(fd);
  }
}

}  // namespace qo::install
