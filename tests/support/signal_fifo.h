#pragma once

// A named pipe child processes write a line to when something has happened, and the test waits
// for those lines, woken by their arrival. The test holds both ends open, so a child's write never
// blocks and the test's read never meets the end of the file; a line shorter than the pipe's
// atomic size arrives whole even when several children write at once. A child can also wait on
// it: `read _ < fifo` returns once the test has written a line.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace qo::testing {

class SignalFifo {
 public:
  explicit SignalFifo(std::filesystem::path path) : path_(std::move(path)) {
    if (::mkfifo(path_.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo " << path_;
    fd_ = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) ADD_FAILURE() << "open " << path_;
  }
  SignalFifo(const SignalFifo&) = delete;
  SignalFifo& operator=(const SignalFifo&) = delete;
  ~SignalFifo() {
    if (fd_ >= 0) ::close(fd_);
  }

  const std::filesystem::path& path() const { return path_; }

  // The next line written, without its end; nothing when none came within `patience` (a bound
  // for a broken test, never the thing a test decides on).
  std::optional<std::string> next_line(
      std::chrono::milliseconds patience = std::chrono::seconds(60)) {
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
      if (got > 0) buffered_.append(chunk, static_cast<std::size_t>(got));
    }
  }

  // Writes `line` and its end, for a child waiting with `read`.
  bool write_line(std::string_view line) {
    const std::string whole = std::string(line) + "\n";
    return ::write(fd_, whole.data(), whole.size()) == static_cast<ssize_t>(whole.size());
  }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  std::string buffered_;
};

}  // namespace qo::testing
