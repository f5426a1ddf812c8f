#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace qo::process {

// Cuts a byte stream into lines: each line is the bytes up to a line feed (or up to the end of the
// stream), decoded as UTF-8 with U+FFFD for ill-formed sequences, with every carriage return and
// line feed at its end removed. A line longer than `max_line_bytes` is handed on in pieces of that
// size, so one endless line cannot take all memory.
class LineSplitter {
 public:
  using Emit = std::function<void(std::string line)>;

  explicit LineSplitter(std::size_t max_line_bytes) : max_line_bytes_(max_line_bytes) {}

  // Feeds bytes read from the stream; every completed line goes to `emit`.
  void feed(std::string_view bytes, const Emit& emit);
  // The stream ended: a last line without a line feed goes to `emit`.
  void finish(const Emit& emit);

 private:
  void flush(const Emit& emit);

  std::size_t max_line_bytes_;
  std::string pending_;
};

// The line as received: decoded lossily, trailing "\r" and "\n" removed.
std::string clean_line(std::string_view raw);

}  // namespace qo::process
