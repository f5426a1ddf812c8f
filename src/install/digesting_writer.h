#pragma once

// The file side of a download, beside its transfer. The body's bytes are gathered into a few
// buffers of fixed size; a thread of the writer's own adds each full buffer to the SHA-256 digest
// and writes it to the partial file while the transfer goes on receiving, so hashing and the file
// system's work no longer hold up the thread that reads the connection. The buffers are reused
// and their number is fixed: the memory a download takes does not grow with the file.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/result.h"
#include "core/sha256.h"
#include "install/partial_file.h"

namespace qo::install {

class DigestingWriter {
 public:
  // `file` must have been created and must outlive the writer.
  explicit DigestingWriter(PartialFile& file);
  // Stops the thread; bytes not yet written are dropped (the file is the caller's to discard).
  ~DigestingWriter();
  DigestingWriter(const DigestingWriter&) = delete;
  DigestingWriter& operator=(const DigestingWriter&) = delete;

  // Takes a copy of the bytes. Waits while every buffer is still waiting to be written; fails
  // with the writer thread's first failure, after which nothing more is written.
  Status put(std::string_view bytes);
  // Writes what is left and waits for it: the digest of every byte put, as 64 lower-case hex
  // digits, or the first failure.
  Result<std::string> finish();

 private:
  Status hand_over();
  void run();

  PartialFile& file_;
  Sha256 digest_;
  // Filled by the caller's thread only; handed over whole.
  std::string filling_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> full_;
  std::vector<std::string> spare_;
  bool closing_ = false;
  std::optional<AppError> failure_;
  std::thread thread_;
};

}  // namespace qo::install
