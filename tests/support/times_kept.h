#pragma once

// A file given new content of the same size with its modification time put back, as a copy that
// keeps times (`cp -p`, `touch -r`) or a sync tool leaves it: only the file's identity (one renamed
// over it) or its change time (one written in place) tells it changed.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/patience.h"

namespace qo::testing {

enum class SameSizeSwap { WrittenInPlace, RenamedOver };

inline timespec change_time_of(const std::filesystem::path& file) {
  struct stat st {};
  ::stat(file.c_str(), &st);
  return st.st_ctim;
}

// Puts `bytes` (as long as what `file` holds) in `file`'s place with its modification time put
// back. Written in place, it is written again until its change time has moved on from the one it
// had (the system keeps that time in ticks of a few milliseconds), so that a change shows there.
inline void swap_keeping_times(const std::filesystem::path& file, const std::string& bytes,
                               SameSizeSwap swap) {
  namespace fs = std::filesystem;
  ASSERT_EQ(fs::file_size(file), bytes.size()) << "not a swap of the same size";
  const fs::file_time_type modified = fs::last_write_time(file);
  const timespec changed = change_time_of(file);
  const auto write = [&](const fs::path& to) {
    std::ofstream(to, std::ios::binary | std::ios::trunc) << bytes;
    fs::last_write_time(to, modified);
  };
  if (swap == SameSizeSwap::RenamedOver) {
    const fs::path beside = file.string() + ".swap";
    write(beside);
    fs::rename(beside, file);
    return;
  }
  ASSERT_TRUE(eventually([&] {
    write(file);
    const timespec now = change_time_of(file);
    return now.tv_sec != changed.tv_sec || now.tv_nsec != changed.tv_nsec;
  })) << "the change time of "
      << file << " never moved";
}

}  // namespace qo::testing
