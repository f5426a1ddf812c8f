#pragma once

// A named pipe child processes write a line to when something has happened, and the test waits
// for those lines, woken by their arrival. The test holds both ends open, so a child's write never
// blocks and the test's read never meets the end of the file; a line shorter than the pipe's
// atomic size arrives whole even when several children write at once. A child can also wait on
// it: `read _ < fifo` returns once the test has written a line.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/line_reader.h"
#include "support/patience.h"

namespace qo::testing {

class SignalFifo {
 public:
  explicit SignalFifo(std::filesystem::path path) : path_(std::move(path)) {
    if (::mkfifo(path_.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo " << path_;
    fd_ = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) ADD_FAILURE() << "open " << path_;
    lines_ = LineReader(fd_);
  }
  SignalFifo(const SignalFifo&) = delete;
  SignalFifo& operator=(const SignalFifo&) = delete;
  ~SignalFifo() {
    if (fd_ >= 0) ::close(fd_);
  }

  const std::filesystem::path& path() const { return path_; }

  // The next line written, without its end; nothing when none came within `patience` (a bound
  // for a broken test, never the thing a test decides on).
  std::optional<std::string> next_line(std::chrono::milliseconds patience = kPatience) {
    return lines_.next_line(patience);
  }

  // Writes `line` and its end, for a child waiting with `read`.
  bool write_line(std::string_view line) {
    const std::string whole = std::string(line) + "\n";
    return ::write(fd_, whole.data(), whole.size()) == static_cast<ssize_t>(whole.size());
  }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  LineReader lines_{-1};
};

}  // namespace qo::testing
