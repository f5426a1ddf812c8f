/*
 * Moves a download's bytes through a ring of four buffers shared by three threads. put() fills the
 * current buffer and hand_over() counts it as filled; the digest and write threads each run the
 * same loop with a count of their own. The mutex guards the counts and flags, not the buffers'
 * contents, and one condition variable wakes all sides. finish() lets both threads drain what is
 * left, while the destructor makes them quit early.
 */
#include "install/digesting_writer.h"

#include <algorithm>

namespace qo::install {
namespace {

// Large enough that the threads wake rarely and the file sees few, large writes; few enough that
// a download keeps about 2 MiB of body in memory at most.
constexpr std::size_t kBufferSize = 512 * 1024;
constexpr std::size_t kBuffers = 4;

}  // namespace

DigestingWriter::DigestingWriter(platform::AtomicWriter& file) : file_(file), buffers_(kBuffers) {
  for (auto& buffer : buffers_) buffer.reserve(kBufferSize);
  digester_ = std::thread([this] { run(Stage::Digest); });
  try {
    writer_ = std::thread([this] { run(Stage::Write); });
  } catch (...) {
    // The destructor does not run for a constructor that throws, and destroying a joinable
    // std::thread ends the program, so the digest thread is joined here.
    stop(true);
    throw;
  }
}

DigestingWriter::~DigestingWriter() {
  stop(true);
}

void DigestingWriter::stop(bool drop) {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    dropping_ = dropping_ || drop;
  }
  changed_.notify_all();
  if (digester_.joinable()) digester_.join();
  if (writer_.joinable()) writer_.join();
}

Status DigestingWriter::put(std::string_view bytes) {
  while (!bytes.empty()) {
    // Only this thread changes `filled_`.
    std::string& buffer = buffers_[filled_ % kBuffers];
    const std::size_t taken = std::min(bytes.size(), kBufferSize - buffer.size());
    buffer.append(bytes.data(), taken);
    bytes.remove_prefix(taken);
    if (buffer.size() == kBufferSize) {
      if (Status handed = hand_over(); !handed.ok()) return handed;
    }
  }
  return {};
}

Status DigestingWriter::hand_over() {
  std::unique_lock lock(mutex_);
  ++filled_;
  changed_.notify_all();
  // The next slot is free once the slower thread is past its earlier use. With 4 handed over, 3
  // digested and 0 written, 4 - 0 is not below 4, so the caller waits for the first write before
  // it clears slot 0.
  changed_.wait(lock,
                [this] { return failure_ || filled_ - std::min(digested_, written_) < kBuffers; });
  if (failure_) return *failure_;
  buffers_[filled_ % kBuffers].clear();
  return {};
}

Result<std::string> DigestingWriter::finish() {
  {
    std::lock_guard lock(mutex_);
    // The last buffer is usually part full and was never handed over. An empty one is not counted,
    // so an empty body gives the digest of no bytes.
    if (!buffers_[filled_ % kBuffers].empty()) ++filled_;
  }
  stop(false);
  // Both threads are joined by now, so the failure and the digest are read without the lock.
  if (failure_) return *failure_;
  return digest_.hex_digest();
}

void DigestingWriter::run(Stage stage) {
  uint64_t& done = stage == Stage::Digest ? digested_ : written_;
  for (;;) {
    const std::string* buffer = nullptr;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return done < filled_ || closing_ || failure_; });
      // Closing alone does not end the loop: buffers still waiting are worked off until the counts
      // meet. Dropping or a failure ends it with buffers left.
      if (dropping_ || failure_ || done == filled_) return;
      buffer = &buffers_[done % kBuffers];
    }
    Status status;
    if (stage == Stage::Digest) {
      digest_.update(*buffer);
    } else {
      status = file_.append(*buffer);
    }
    {
      std::lock_guard lock(mutex_);
      // Counted only after the work, because the count is what lets the caller clear and refill
      // this slot.
      ++done;
      if (!status.ok() && !failure_) failure_ = status.error();
    }
    changed_.notify_all();
  }
}

}  // namespace qo::install
