/*
 * Reads the first line of a file as the answer to a save dialog.
 */
#include "shell/scripted_save_dialog.h"

#include <cstdint>

namespace qo::shell {

namespace {

// Far more than a path takes.
constexpr std::uint64_t kMaxAnswerBytes = 64 * 1024;

}  // namespace

std::optional<std::string> scripted_save_answer(const platform::Files& files,
                                                const std::filesystem::path& file) {
  auto text = files.read_file(file, kMaxAnswerBytes);
  if (!text.ok()) return std::nullopt;
  std::string line = text->substr(0, text->find('\n'));
  // Lets a file with CRLF line ends work: "/tmp/a.txt\r" becomes "/tmp/a.txt". Only one '\r' is
  // dropped.
  if (line.ends_with('\r')) line.pop_back();
  if (line.empty()) return std::nullopt;
  return line;
}

}  // namespace qo::shell
