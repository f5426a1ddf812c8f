#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace qo::platform {

// How opening a file of the program's own (its log, a lock file) went.
struct RegularFileOpening {
  int fd = -1;    // the open file (still non-blocking), or -1
  int error = 0;  // the system's error when it is not open
  std::string_view
      refused;  // what holds the name instead of a regular file ("a FIFO"), if that is why
  std::uint64_t size = 0;  // the open file's size
};

// Opens `file` with `flags` (the access and O_CREAT, O_APPEND as wanted) never through a link,
// without waiting on a FIFO or a device and without making it the controlling terminal, and keeps
// it only when it is a regular file: what else holds the name is left as it is and named in
// `refused`.
RegularFileOpening open_regular_file(const std::filesystem::path& file, int flags, mode_t mode);

}  // namespace qo::platform
