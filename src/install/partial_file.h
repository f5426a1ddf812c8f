#pragma once

// A file written under a temporary ".part" name and given its final name only when complete.
// The partial file is removed on every way out that does not commit it.

#include <cstdio>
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
  std::FILE* file_ = nullptr;
  bool exists_ = false;
};

}  // namespace qo::install
