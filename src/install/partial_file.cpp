#include "install/partial_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/logging.h"

namespace qo::install {
namespace {

// How much is written between two requests to start writing back.
constexpr uint64_t kWritebackStep = 8 << 20;

AppError last_io_error() {
  return AppError::io(std::error_code(errno, std::generic_category()));
}

}  // namespace

PartialFile::PartialFile(std::filesystem::path final_path)
    : final_(std::move(final_path)), partial_(final_.string() + ".part") {}

PartialFile::~PartialFile() {
  discard();
}

Status PartialFile::create() {
  fd_ = ::open(partial_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) return last_io_error();
  exists_ = true;
  return {};
}

Status PartialFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_io_error();
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    written_ += static_cast<uint64_t>(n);
  }
  if (written_ - flushing_from_ >= kWritebackStep) {
    // Only a hint: a failure here shows again, and is reported, when `finish` syncs the file.
    ::sync_file_range(fd_, static_cast<off_t>(flushing_from_),
                      static_cast<off_t>(written_ - flushing_from_), SYNC_FILE_RANGE_WRITE);
    flushing_from_ = written_;
  }
  return {};
}

Status PartialFile::finish() {
  if (::fsync(fd_) != 0) return last_io_error();
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) return last_io_error();
  return {};
}

Status PartialFile::commit() {
  std::error_code ec;
  std::filesystem::rename(partial_, final_, ec);
  if (ec) return AppError::io(ec);
  exists_ = false;
  return {};
}

void PartialFile::discard() {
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
