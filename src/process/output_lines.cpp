/*
 * Turns arriving chunks into decoded lines: pending_ carries an unfinished line from one feed to
 * the next, so finish must follow the last.
 */
#include "process/output_lines.h"

#include "core/utf8.h"

namespace qo::process {

std::string clean_line(std::string_view raw) {
  std::size_t end = raw.size();
  while (end > 0 && (raw[end - 1] == '\n' || raw[end - 1] == '\r')) --end;
  return qo::decode_utf8_lossy(raw.substr(0, end));
}

void LineSplitter::feed(std::string_view bytes, const Emit& emit) {
  while (!bytes.empty()) {
    const std::size_t newline = bytes.find('\n');
    const std::size_t take = newline == std::string_view::npos ? bytes.size() : newline + 1;
    const std::size_t room =
        max_line_bytes_ > pending_.size() ? max_line_bytes_ - pending_.size() : 0;
    // With a limit of 4, "abcdef\n" goes out as "abcd", then "ef"; the line feed counts towards
    // the limit.
    if (take > room) {
      pending_.append(bytes.substr(0, room));
      bytes.remove_prefix(room);
      flush(emit);
      continue;
    }
    pending_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (newline != std::string_view::npos) flush(emit);
  }
}

void LineSplitter::finish(const Emit& emit) {
  if (!pending_.empty()) flush(emit);
}

void LineSplitter::flush(const Emit& emit) {
  // Decoding waits until here so that a character split between two feeds is joined first.
  emit(clean_line(pending_));
  pending_.clear();
}

}  // namespace qo::process
