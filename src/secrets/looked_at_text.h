#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace qo::config_reading {

// The text a scanner reads, counting each look at a byte: a search counts the bytes it passes
// over, a part handed on to be read counts whole. The count is the reading's work, whatever the
// machine.
class LookedAtText {
 public:
  explicit LookedAtText(std::string_view text) : text_(text) {}

  std::size_t size() const { return text_.size(); }
  char operator[](std::size_t at) const {
    ++looks_;
    return text_[at];
  }
  std::string_view substr(std::size_t at, std::size_t length) const {
    const std::string_view part = text_.substr(at, length);
    looks_ += part.size();
    return part;
  }
  // A part handed to a reader that adds its own looks to `looks()` (the login finder).
  std::string_view uncounted(std::size_t at, std::size_t length) const {
    return text_.substr(at, length);
  }
  bool has_at(std::size_t at, std::string_view s) const {
    looks_ += s.size();
    return at <= text_.size() && text_.substr(at).starts_with(s);
  }
  std::size_t find(char c, std::size_t from) const {
    const std::size_t found = text_.find(c, from);
    looks_ +=
        (found == std::string_view::npos ? text_.size() : found + 1) - std::min(from, text_.size());
    return found;
  }
  std::size_t rfind(char c, std::size_t at) const {
    const std::size_t found = text_.rfind(c, at);
    looks_ += std::min(at, text_.size()) + 1 - (found == std::string_view::npos ? 0 : found);
    return found;
  }
  // The count, for a reader of a part to add its looks to.
  std::size_t& looks() const { return looks_; }

 private:
  std::string_view text_;
  mutable std::size_t looks_ = 0;
};

}  // namespace qo::config_reading
