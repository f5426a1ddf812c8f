#include "install/digesting_writer.h"

#include <algorithm>

namespace qo::install {
namespace {

// Large enough that the thread wakes rarely and the file sees few, large writes; few enough that
// a download keeps about 2 MiB of body in memory at most.
constexpr std::size_t kBufferSize = 512 * 1024;
constexpr std::size_t kBuffers = 4;

}  // namespace

DigestingWriter::DigestingWriter(PartialFile& file) : file_(file) {
  filling_.reserve(kBufferSize);
  spare_.resize(kBuffers - 1);
  thread_ = std::thread([this] { run(); });
}

DigestingWriter::~DigestingWriter() {
  {
    std::lock_guard lock(mutex_);
    full_.clear();
    closing_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

Status DigestingWriter::put(std::string_view bytes) {
  while (!bytes.empty()) {
    if (filling_.size() == kBufferSize) {
      if (Status handed = hand_over(); !handed.ok()) return handed;
    }
    const std::size_t taken = std::min(bytes.size(), kBufferSize - filling_.size());
    filling_.append(bytes.data(), taken);
    bytes.remove_prefix(taken);
  }
  return {};
}

Status DigestingWriter::hand_over() {
  std::unique_lock lock(mutex_);
  full_.push_back(std::move(filling_));
  changed_.notify_all();
  changed_.wait(lock, [this] { return !spare_.empty() || failure_; });
  if (failure_) return *failure_;
  filling_ = std::move(spare_.back());
  spare_.pop_back();
  filling_.clear();
  filling_.reserve(kBufferSize);
  return {};
}

Result<std::string> DigestingWriter::finish() {
  {
    std::lock_guard lock(mutex_);
    if (!filling_.empty()) full_.push_back(std::move(filling_));
    closing_ = true;
  }
  changed_.notify_all();
  thread_.join();
  if (failure_) return *failure_;
  return digest_.hex_digest();
}

void DigestingWriter::run() {
  for (;;) {
    std::string buffer;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return !full_.empty() || closing_; });
      if (full_.empty()) return;
      buffer = std::move(full_.front());
      full_.pop_front();
      if (failure_) continue;
    }
    digest_.update(buffer);
    Status written = file_.write(buffer);
    {
      std::lock_guard lock(mutex_);
      if (!written.ok()) failure_ = written.error();
      spare_.push_back(std::move(buffer));
    }
    changed_.notify_all();
  }
}

}  // namespace qo::install
