#include "install/partial_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/logging.h"
#include "platform/atomic_file.h"

namespace qo::install {
namespace {

// How much is written between two flushes beside the transfer. Each takes the disk a few ms for
// this much; the transfer goes on meanwhile, and the flush at the end only has the rest.
constexpr uint64_t kFlushStep = 8 << 20;

AppError io_error(int error) {
  return AppError::io(std::error_code(error, std::generic_category()));
}

}  // namespace

PartialFile::PartialFile(std::filesystem::path final_path)
    : final_(std::move(final_path)), partial_(final_.string() + ".part") {}

PartialFile::~PartialFile() {
  discard();
}

Status PartialFile::create() {
  fd_ = ::open(partial_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) return io_error(errno);
  exists_ = true;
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
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) return io_error(errno);
  return {};
}

Status PartialFile::commit() {
  std::error_code ec;
  std::filesystem::rename(partial_, final_, ec);
  if (ec) return AppError::io(ec);
  exists_ = false;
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

}  // namespace qo::install
