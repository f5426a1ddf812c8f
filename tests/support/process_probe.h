#pragma once

// Watching processes that a test started indirectly (grandchildren of a program under test).

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/patience.h"
#include "support/scratch_folder.h"

namespace qo::test {

// True once the process is gone (or only a zombie waiting for whoever adopted it), looking for
// at most `patience`.
inline bool process_gone(int pid, std::chrono::milliseconds patience = qo::testing::kPatience) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  return qo::testing::eventually(
      [&] {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return true;
        char buffer[512];
        ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
        ::close(fd);
        if (n <= 0) return true;  // vanished between open and read
        std::string text(buffer, static_cast<std::size_t>(n));
        auto close_paren = text.rfind(')');
        return close_paren != std::string::npos && close_paren + 2 < text.size() &&
               text[close_paren + 2] == 'Z';
      },
      patience);
}

// The process id a script wrote into `file` as one line; -1 when none came within the patience.
inline int read_pid(const std::filesystem::path& file) {
  int pid = -1;
  qo::testing::eventually([&] {
    std::string text = qo::testing::read_file(file);
    if (text.empty() || text.back() != '\n') return false;
    pid = std::stoi(text);
    return true;
  });
  return pid;
}

}  // namespace qo::test
