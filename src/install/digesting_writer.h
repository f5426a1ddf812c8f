#pragma once

// The file side of a download, beside its transfer. The body's bytes are gathered into a few
// buffers of fixed size, used in turn. Two threads of the writer's own take each full buffer in
// order, one adding it to the SHA-256 digest and one appending it to the file's writer, while the
// transfer goes on receiving: hashing, the file system's work and the transfer each keep a core
// busy, and none holds up the thread that reads the connection. A buffer is filled again once
// both threads are done with it; their number is fixed, so the memory a download takes does not
// grow with the file.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/result.h"
#include "platform/atomic_file.h"
#include "platform/sha256.h"

namespace qo::install {

class DigestingWriter {
 public:
  // `file` must outlive the writer.
  explicit DigestingWriter(platform::AtomicWriter& file);
  // Stops the threads; bytes not yet written are dropped (the file is the caller's to abandon).
  ~DigestingWriter();
  DigestingWriter(const DigestingWriter&) = delete;
  DigestingWriter& operator=(const DigestingWriter&) = delete;

  // Takes a copy of the bytes. Waits while every buffer is still in use; fails with the first
  // failure to write, after which nothing more is written.
  Status put(std::string_view bytes);
  // Writes what is left and waits for it: the digest of every byte put, as 64 lower-case hex
  // digits, or the first failure.
  Result<std::string> finish();

 private:
  enum class Stage { Digest, Write };

  Status hand_over();
  // Does `stage` to every buffer handed over, in order, until closed.
  void run(Stage stage);
  // Stops both threads and waits for them; with `drop`, at once, else after the last buffer.
  void stop(bool drop);

  platform::AtomicWriter& file_;
  platform::Sha256 digest_;
  std::vector<std::string> buffers_;

  std::mutex mutex_;
  std::condition_variable changed_;
  // Counts of buffers handed over, digested and written; buffer n is `buffers_[n % size]`. The
  // caller fills buffer `filled_` while both threads are past the earlier use of its slot.
  uint64_t filled_ = 0;
  uint64_t digested_ = 0;
  uint64_t written_ = 0;
  bool closing_ = false;
  bool dropping_ = false;
  std::optional<AppError> failure_;
  std::thread digester_;
  std::thread writer_;
};

}  // namespace qo::install
