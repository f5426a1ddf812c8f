#include "install/partial_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/logging.h"

namespace qo::install {
namespace {

// The writes of a download are gathered into pieces of this size.
constexpr std::size_t kWriteBuffer = 1 << 20;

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
  const int fd = ::open(partial_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return last_io_error();
  exists_ = true;
  file_ = ::fdopen(fd, "wb");
  if (file_ == nullptr) {
    const AppError error = last_io_error();
    ::close(fd);
    return error;
  }
  std::setvbuf(file_, nullptr, _IOFBF, kWriteBuffer);
  return {};
}

Status PartialFile::write(std::string_view bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) return last_io_error();
  return {};
}

Status PartialFile::finish() {
  if (std::fflush(file_) != 0 || ::fsync(::fileno(file_)) != 0) return last_io_error();
  const int closed = std::fclose(file_);
  file_ = nullptr;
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
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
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
