#pragma once

// Watching processes that a test started indirectly (grandchildren of a program under test).

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/scratch_folder.h"

namespace qo::test {

// True once the process is gone (or only a zombie waiting for whoever adopted it), looking for
// at most `patience`.
inline bool process_gone(int pid,
                         std::chrono::milliseconds patience = std::chrono::milliseconds(10000)) {
  using Clock = std::chrono::steady_clock;
  const auto give_up = Clock::now() + patience;
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  for (;;) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    char buffer[512];
    ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (n <= 0) return true;  // vanished between open and read
    std::string text(buffer, static_cast<std::size_t>(n));
    auto close_paren = text.rfind(')');
    if (close_paren != std::string::npos && close_paren + 2 < text.size() &&
        text[close_paren + 2] == 'Z') {
      return true;
    }
    if (Clock::now() >= give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The process id a script wrote into `file` as one line; -1 when none came within 10 s.
inline int read_pid(const std::filesystem::path& file) {
  using Clock = std::chrono::steady_clock;
  const auto give_up = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < give_up) {
    std::string text = qo::testing::read_file(file);
    if (!text.empty() && text.back() == '\n') return std::stoi(text);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

}  // namespace qo::test
