#include <algorithm>
#include <iterator>

#include "secrets/config_credentials.h"
#include "secrets/config_scanner.h"

namespace qo {

ConfigCredentialsInPieces::ConfigCredentialsInPieces(std::size_t window)
    : window_(std::max<std::size_t>(window, 1)), read_at_(window_) {}

void ConfigCredentialsInPieces::add(std::string_view text) {
  held_.append(text);
  while (held_.size() >= read_at_) read_window();
}

void ConfigCredentialsInPieces::read_window() {
  const std::size_t most = 4 * window_;
  auto [read_to, values] = config_reading::ConfigScanner(held_).scan_to_last_line();
  if (read_to == 0 && held_.size() < most) {
    // Nothing could be read yet: what stays open at the start waits for more of the text.
    read_at_ = std::min(2 * held_.size(), most);
    return;
  }
  if (read_to == 0) {
    // Open across the most that is held: read as far as it goes, the rest after it by itself.
    values = config_reading::ConfigScanner(held_).scan().values;
    read_to = held_.size();
  }
  values_.insert(values_.end(), std::make_move_iterator(values.begin()),
                 std::make_move_iterator(values.end()));
  held_.erase(0, read_to);
  read_at_ = std::clamp(2 * held_.size(), window_, most);
}

std::vector<std::string> ConfigCredentialsInPieces::values() && {
  std::vector<std::string> last = config_reading::ConfigScanner(held_).scan().values;
  values_.insert(values_.end(), std::make_move_iterator(last.begin()),
                 std::make_move_iterator(last.end()));
  std::ranges::sort(values_);
  values_.erase(std::unique(values_.begin(), values_.end()), values_.end());
  return std::move(values_);
}

}  // namespace qo
