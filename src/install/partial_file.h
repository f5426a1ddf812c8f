#pragma once

// A file written under a temporary name of its own, "<final name>.<random>.part", and given its
// final name only when complete. The partial file is created new (never through a link, never an
// existing file) and locked while it is written, so no other download, in this process or
// another, writes into it or takes it away; it is removed on every way out that does not commit
// it, and one left by a download that was killed is removed by `remove_abandoned_partials`.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <thread>

#include "core/result.h"

namespace qo::install {

// Every partial file's name ends in this; no download may take such a name for its file.
inline constexpr std::string_view kPartialSuffix = ".part";

class PartialFile {
 public:
  explicit PartialFile(std::filesystem::path final_path);
  ~PartialFile();
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;

  const std::filesystem::path& partial_path() const { return partial_; }

  // Creates and locks a new partial file beside the final path.
  Status create();
  // Writes all of the bytes. Every few MiB a thread of the file's own forces what was written so
  // far to disk while the rest arrives, so the flush at the end has little left to do.
  Status write(std::string_view bytes);
  // Forces the bytes to disk; a failure of an earlier flush is reported here.
  Status finish();
  // Moves the finished file to its final name, replacing a file there, makes the new name reach
  // the disk and closes the file. Fails when the final name no longer leads to this file (another
  // program's download of the same name moved its own file there at the same time).
  Status commit();
  // Closes and deletes the partial file; a failure other than "not there" is only logged.
  void discard();

 private:
  void request_flush();
  void run_flusher();
  // Stops the flushing thread once its flush in progress is done.
  void stop_flusher();

  Status open_new();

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

// Removes the partial files in `folder` that no download holds: those of a download that was
// killed (and anything else of such a name, a link included). Failures are only logged.
void remove_abandoned_partials(const std::filesystem::path& folder);

}  // namespace qo::install
