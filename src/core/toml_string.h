#pragma once

// A TOML string's value as a reader reads it, from what is written between its delimiters, with
// where each byte of the value is written: what is found in the value (a secret, a login) is
// masked where it stands in the text.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qo {

// The kind of a string, as its delimiters say: whether it reads backslash escapes (basic) or
// takes every byte as it is (literal), on one line or on several.
enum class TomlStringKind { Basic, Literal, MultiLineBasic, MultiLineLiteral };

// The length of a backslash at `at` that ends its line in a multi-line basic string (blanks may
// stand between), with the line end and every blank and line end after it: what a reader drops
// there, joining the lines. 0 when no such backslash stands at `at`.
std::size_t toml_line_continuation_length(std::string_view text, std::size_t at);

class TomlStringValue {
 public:
  // `written` is what stands between the delimiters. A multi-line string drops a line end right
  // after its opening delimiter and reads "\r\n" as "\n"; a basic one reads its escapes, and a
  // multi-line one drops a backslash that ends a line together with the blanks and line ends after
  // it. What no reader would take (an escape that is none) stays as it is written.
  TomlStringValue(std::string_view written, TomlStringKind kind);

  std::string_view value() const { return decoded_ ? std::string_view(text_) : plain_; }

  // Where the unit the value's byte `at` was read from begins in the written text; for `at` at the
  // value's end, where the written text ends.
  std::size_t written_at(std::size_t at) const {
    if (!decoded_) return at + shift_;
    return at < units_.size() ? units_[at] : written_size_;
  }

 private:
  bool decoded_ = false;
  std::string_view plain_;  // the value, when it is written as it is
  std::size_t shift_ = 0;   // where it begins then
  std::string text_;
  std::vector<std::size_t> units_;
  std::size_t written_size_ = 0;
};

}  // namespace qo
