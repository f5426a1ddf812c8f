#pragma once

// Reads the lines a child process writes to a pipe (or a named pipe) as they arrive, each wait
// bounded: a test that waits for a line a broken program never writes fails with a message
// instead of holding the run until its time limit.

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>

#include "support/patience.h"

namespace qo::testing {

class LineReader {
 public:
  // Reads from `fd`, which stays the caller's.
  explicit LineReader(int fd) : fd_(fd) {}

  // The next line, without its end; nothing when none came within `patience` (a bound for a
  // broken test, never the thing a test decides on) or the writers closed the pipe first.
  std::optional<std::string> next_line(std::chrono::milliseconds patience = kPatience) {
    const auto give_up = std::chrono::steady_clock::now() + patience;
    for (;;) {
      if (const auto end = buffered_.find('\n'); end != std::string::npos) {
        std::string line = buffered_.substr(0, end);
        buffered_.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          give_up - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd ready{.fd = fd_, .events = POLLIN, .revents = 0};
      if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[512];
      const ssize_t got = ::read(fd_, chunk, sizeof chunk);
      if (got > 0) {
        buffered_.append(chunk, static_cast<std::size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        return std::nullopt;  // the pipe's end: no line will come
      }
    }
  }

 private:
  int fd_ = -1;
  std::string buffered_;
};

}  // namespace qo::testing
