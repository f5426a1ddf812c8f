#pragma once

// A file written under a temporary ".part" name and given its final name only when complete.
// The partial file is removed on every way out that does not commit it.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <thread>

#include "core/result.h"

namespace qo::install {

class PartialFile {
 public:
  // `final_path` with ".part" appended names the partial file.
  explicit PartialFile(std::filesystem::path final_path);
  ~PartialFile();
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;

  const std::filesystem::path& partial_path() const { return partial_; }

  // Creates the partial file, replacing (emptying) one left behind.
  Status create();
  // Writes all of the bytes. Every few MiB a thread of the file's own forces what was written so
  // far to disk while the rest arrives, so the flush at the end has little left to do.
  Status write(std::string_view bytes);
  // Forces the bytes to disk and closes the file; a failure of an earlier flush is reported here.
  Status finish();
  // Moves the finished file to its final name, replacing a file there, and makes the new name
  // reach the disk.
  Status commit();
  // Closes and deletes the partial file; a failure other than "not there" is only logged.
  void discard();

 private:
  void request_flush();
  void run_flusher();
  // Stops the flushing thread once its flush in progress is done.
  void stop_flusher();

  std::filesystem::path final_;
  std::filesystem::path partial_;
  int fd_ = -1;
  bool exists_ = false;
  uint64_t written_ = 0;
  // Where `written_` stood at the last flush request.
  uint64_t flush_asked_at_ = 0;

  std::thread flusher_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool flush_wanted_ = false;
  bool stopping_ = false;
  // The errno of the first flush that failed; the system reports a write-back error only once.
  int flush_error_ = 0;
};

}  // namespace qo::install
