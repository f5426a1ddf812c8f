#pragma once

// A file written under a temporary ".part" name and given its final name only when complete.
// The partial file is removed on every way out that does not commit it.

#include <cstdint>
#include <filesystem>
#include <string_view>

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
  // Writes all of the bytes. The system is asked to start putting what was written on disk every
  // few MiB, so the disk works while the rest arrives and the flush at the end has little left.
  Status write(std::string_view bytes);
  // Flushes and forces the bytes to disk, then closes the file.
  Status finish();
  // Moves the finished file to its final name, replacing a file there.
  Status commit();
  // Closes and deletes the partial file; a failure other than "not there" is only logged.
  void discard();

 private:
  std::filesystem::path final_;
  std::filesystem::path partial_;
  int fd_ = -1;
  bool exists_ = false;
  uint64_t written_ = 0;
  // How far the system has been asked to write back.
  uint64_t flushing_from_ = 0;
};

}  // namespace qo::install
