#include "core/toml_scalar.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <locale>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

#include "core/ascii.h"
#include "core/utf8.h"

namespace qo {
namespace {

// The TOML library decides what kind of value it reads from at most this many characters of it,
// and keeps at most this many digits of a number.
constexpr std::size_t kHistory = 128;

bool is_control(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte <= 0x1F || byte == 0x7F;
}

// What ends a value: white space, "]", "}", "," or "#". A byte that is not ASCII ends it too here:
// whether the library reads such a character into the value or ends the value there, the line is
// no valid scalar line (no number holds one, and none may follow a value but in a comment).
bool ends_value(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return c == ' ' || c == '\t' || (c >= '\n' && c <= '\r') || c == ']' || c == '}' || c == ',' ||
         c == '#' || byte >= 0x80;
}

// The signs the library reads off a value's characters before choosing how to read it.
enum Trait : unsigned {
  kNone = 0,
  kDigits = 1,
  kB = 1 << 1,  // "0b"
  kE = 1 << 2,  // a decimal exponent
  kO = 1 << 3,  // "0o"
  kP = 1 << 4,  // a hexadecimal exponent
  kT = 1 << 5,
  kX = 1 << 6,  // "0x", "+0x", "-0x"
  kZ = 1 << 7,
  kColon = 1 << 8,
  kPlus = 1 << 9,
  kMinus = 1 << 10,
  kDot = 1 << 11,
  kBeginsSign = 1 << 12,
  kBeginsDigit = 1 << 13,
  kBeginsZero = 1 << 14,
  kSigns = kPlus | kMinus,
  kBDigit = kDigits | kBeginsDigit,
  kBZero = kBDigit | kBeginsZero,
};

// Reads one value from the start of a text as the TOML library does, leaving the position where
// the library leaves it.
class ScalarReader {
 public:
  explicit ScalarReader(std::string_view text) : text_(text) {}

  // Where the value ends, when it is a number, a boolean, a date or a time.
  std::optional<std::size_t> read() {
    if (text_.empty() || !read_value()) return std::nullopt;
    return pos_;
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }
  bool at_value_end() const { return at_end() || ends_value(peek()); }
  bool read_word(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  // ----- choosing the kind ---------------------------------------------------------------------

  bool read_value() {
    const char first = text_[0];
    if (is_control(first) || first == '_') return false;
    switch (static_cast<unsigned char>(first) & ~0x20u) {
      case 'T':
      case 'F': return read_boolean();
      case 'I':
      case 'N': return read_inf_or_nan();
      default: break;
    }
    if (is_ascii_digit(first)) {
      traits_ = first == '0' ? kBeginsDigit | kBeginsZero : kBeginsDigit;
    } else if (first == '+' || first == '-') {
      traits_ = kBeginsSign;
    } else {
      return false;  // a string, an array, an inline table, a float without its integer part
    }
    scan();
    scan_date_and_time_apart();
    pos_ = 0;
    return read_by_traits();
  }

  bool has(unsigned traits) const { return (traits_ & traits) != kNone; }

  void note(char c) {
    chars_[count_++] = c;
    if (is_ascii_digit(c)) {
      traits_ |= kDigits;
    } else if (is_ascii_letter(c)) {
      switch (c | 0x20) {
        case 'b':
          if (count_ == 2 && has(kBeginsZero)) traits_ |= kB;
          break;
        case 'e':
          if (count_ > 1 && !has(kB | kO | kP | kT | kX | kZ | kColon) &&
              (!has(kSigns) || has(kBeginsSign))) {
            traits_ |= kE;
          }
          break;
        case 'o':
          if (count_ == 2 && has(kBeginsZero)) traits_ |= kO;
          break;
        case 'p':
          if (has(kX)) traits_ |= kP;
          break;
        case 'x':
          if ((count_ == 2 && has(kBeginsZero)) ||
              (count_ == 3 && has(kBeginsSign) && chars_[1] == '0')) {
            traits_ |= kX;
          }
          break;
        case 't': traits_ |= kT; break;
        case 'z': traits_ |= kZ; break;
        default: break;
      }
    } else {
      switch (c) {
        case '+': traits_ |= kPlus; break;
        case '-': traits_ |= kMinus; break;
        case '.': traits_ |= kDot; break;
        case ':': traits_ |= kColon; break;
        default: break;
      }
    }
  }

  // The characters up to the value's end (at most `kHistory` - 1 steps), "_" left out. The first
  // is taken whatever it is.
  void scan() {
    if (at_end()) return;
    do {
      if (peek() != '_') note(peek());
      ++pos_;
      ++advanced_;
      end_while_scanning_ = at_end();
    } while (advanced_ < kHistory - 1 && !at_end() && !ends_value(peek()));
  }

  // A date followed by a blank and a digit is read on, as a date and a time written apart.
  void scan_date_and_time_apart() {
    if (count_ != 10 || (traits_ | kBeginsZero) != (kBZero | kMinus) || chars_[4] != '-' ||
        chars_[7] != '-' || at_end() || peek() != ' ') {
      return;
    }
    const std::size_t pos = pos_;
    const std::size_t advanced = advanced_;
    const unsigned traits = traits_;
    chars_[count_++] = ' ';
    traits_ |= kT;
    ++pos_;
    ++advanced_;
    if (!at_end() && is_ascii_digit(peek())) {
      chars_[count_++] = peek();
      ++pos_;
      ++advanced_;
      scan();
      if (count_ != 12) return;
    }
    pos_ = pos;
    advanced_ = advanced;
    traits_ = traits;
    count_ = 10;
  }

  bool read_by_traits() {
    if (count_ == 1) {
      if (!has(kBeginsDigit)) return false;
      pos_ = 1;
      return true;
    }
    if (has(kP)) return false;  // hexadecimal floats are not TOML 1.0
    if (has(kX | kO | kB)) return read_integer(has(kX) ? 16 : has(kO) ? 8 : 2);
    if (has(kE) || (has(kBeginsDigit) && chars_[1] == '.')) return read_float();
    if (has(kBeginsSign)) {
      if (count_ == 2 && has(kDigits)) {
        pos_ = 2;
        return true;
      }
      if (is_ascii_digit(chars_[1]) && count_ > 2 && chars_[2] == '.') return read_float();
      if (const char c = chars_[1]; c == 'i' || c == 'n' || c == 'I' || c == 'N') {
        return read_inf_or_nan();
      }
    }
    switch (traits_) {
      case kBZero:
      case kBDigit:
      case kBeginsSign | kDigits | kMinus:
      case kBeginsSign | kDigits | kPlus:
        // So long a number cannot be told from a float in the characters looked at.
        if (!end_while_scanning_ && advanced_ > kHistory - 2) return false;
        return read_integer(10);
      case kBZero | kDot:
      case kBDigit | kDot:
      case kBeginsSign | kDigits | kDot | kPlus:
      case kBeginsSign | kDigits | kDot | kMinus: return read_float();
      case kBZero | kColon:
      case kBZero | kColon | kDot:
      case kBDigit | kColon:
      case kBDigit | kColon | kDot: return read_time(Within::Alone);
      case kBZero | kMinus:
      case kBDigit | kMinus: return read_date(Within::Alone);
      case kBZero | kMinus | kColon | kT:
      case kBZero | kSigns | kColon | kT:
      case kBDigit | kMinus | kColon | kT:
      case kBDigit | kSigns | kColon | kT:
      case kBZero | kMinus | kColon | kDot | kT:
      case kBZero | kSigns | kColon | kDot | kT:
      case kBDigit | kMinus | kColon | kDot | kT:
      case kBDigit | kSigns | kColon | kDot | kT:
      case kBZero | kMinus | kColon | kZ | kT:
      case kBZero | kMinus | kColon | kDot | kZ | kT:
      case kBDigit | kMinus | kColon | kZ | kT:
      case kBDigit | kMinus | kColon | kDot | kZ | kT: return read_date_time();
      default: return false;
    }
  }

  // ----- the kinds -----------------------------------------------------------------------------

  bool read_boolean() {
    const char first = peek();
    return read_word(first == 't' || first == 'T' ? "true" : "false") && at_value_end();
  }

  bool read_inf_or_nan() {
    if (peek() == '+' || peek() == '-') {
      ++pos_;
      if (at_end()) return false;
    }
    const char first = peek();
    return read_word(first == 'i' || first == 'I' ? "inf" : "nan") && at_value_end();
  }

  static bool is_base_digit(char c, int base) {
    switch (base) {
      case 2: return c == '0' || c == '1';
      case 8: return c >= '0' && c <= '7';
      case 10: return is_ascii_digit(c);
      default: return hex_digit_value(c) >= 0;
    }
  }

  static std::size_t max_digits(int base) {
    switch (base) {
      case 2: return 63;
      case 8: return 21;
      case 10: return 19;
      default: return 16;
    }
  }

  static unsigned digit_value(char c) { return static_cast<unsigned>(hex_digit_value(c)); }

  bool read_integer(int base) {
    bool negative = false;
    if (base == 10) {
      if (peek() == '+' || peek() == '-') {
        negative = peek() == '-';
        ++pos_;
        if (at_end()) return false;
      }
      if (!is_ascii_digit(peek())) return false;
    } else {
      const char prefix = base == 16 ? 'x' : base == 8 ? 'o' : 'b';
      if (peek() != '0') return false;
      ++pos_;
      if (at_end() || peek() != prefix) return false;
      ++pos_;
      if (at_end() || !is_base_digit(peek(), base)) return false;
    }
    std::array<char, kHistory> digits{};
    std::size_t length = 0;
    char prev = '\0';
    while (!at_value_end()) {
      const char c = peek();
      if (c == '_') {
        if (prev == '\0' || !is_base_digit(prev, base)) return false;
        prev = c;
        ++pos_;
        if (at_end()) return false;
        continue;
      }
      if (!is_base_digit(c, base) || length == digits.size()) return false;
      digits[length++] = c;
      prev = c;
      ++pos_;
    }
    if (prev == '_') return false;
    if (length == 1) return true;
    std::size_t first = 0;
    if (base != 10) {
      while (first < length && digits[first] == '0') ++first;
      if (first == length) return true;
    } else if (digits[0] == '0') {
      return false;  // leading zeros
    }
    if (length - first > max_digits(base)) return false;
    uint64_t value = 0;
    for (std::size_t i = first; i < length; ++i) {
      value = value * static_cast<uint64_t>(base) + digit_value(digits[i]);
    }
    constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    return value <= kMax + (negative ? 1u : 0u);
  }

  bool read_float() {
    if (peek() == '+' || peek() == '-') {
      ++pos_;
      if (at_end()) return false;
    }
    std::array<char, kHistory> chars{};
    std::size_t length = 0;
    char prev = '\0';
    bool seen_decimal = false;
    bool seen_exponent = false;
    char first_integer_digit = '\0';
    while (!at_value_end()) {
      const char c = peek();
      if (c == '_') {
        if (prev == '\0' || !is_ascii_digit(prev)) return false;
        prev = c;
        ++pos_;
        if (at_end()) return false;
        continue;
      }
      if (prev == '_' && !is_ascii_digit(c)) return false;
      if (length == chars.size()) return false;
      if (c == '.') {
        if (first_integer_digit == '\0' || seen_exponent || seen_decimal) return false;
        seen_decimal = true;
      } else if (c == 'e' || c == 'E') {
        if ((prev != '\0' && !is_ascii_digit(prev)) || seen_exponent) return false;
        seen_decimal = seen_exponent = true;
      } else if (c == '+' || c == '-') {
        if (!seen_exponent || (prev != 'e' && prev != 'E')) return false;
      } else if (is_ascii_digit(c)) {
        if (!seen_decimal) {
          if (first_integer_digit == '\0') {
            first_integer_digit = c;
          } else if (first_integer_digit == '0') {
            return false;  // leading zeros
          }
        }
      } else {
        return false;
      }
      chars[length++] = c;
      prev = c;
      ++pos_;
    }
    if (prev == '_' || prev == 'e' || prev == 'E' || prev == '+' || prev == '-' || prev == '.') {
      return false;
    }
    return representable(std::string_view(chars.data(), length));
  }

  // Whether the library's conversion takes the float: it refuses one too large for a double.
  static bool representable(std::string_view number) {
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error == std::errc{}) return true;
    if (error != std::errc::result_out_of_range) return false;
    // Out of range either way: too large, which the library refuses, or too small, which it
    // takes. Its own conversion tells which.
    std::istringstream in{std::string(number)};
    in.imbue(std::locale::classic());
    return static_cast<bool>(in >> value);
  }

  // Whether a date or a time stands alone or is a part of a date-time.
  enum class Within { Alone, DateTime };

  // `count` digits as a number; nothing when the text ends first or one is no digit.
  std::optional<unsigned> read_digits(std::size_t count) {
    unsigned value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (at_end() || !is_ascii_digit(peek())) return std::nullopt;
      value = value * 10 + static_cast<unsigned>(peek() - '0');
      ++pos_;
    }
    return value;
  }

  // `c`, then at least one more character.
  bool read_separator(char c) {
    if (at_end() || peek() != c) return false;
    ++pos_;
    return !at_end();
  }

  bool read_date(Within within) {
    const std::optional<unsigned> year = read_digits(4);
    if (!year || !read_separator('-')) return false;
    const std::optional<unsigned> month = read_digits(2);
    if (!month || *month == 0 || *month > 12 || !read_separator('-')) return false;
    const bool leap = *year % 4 == 0 && (*year % 100 != 0 || *year % 400 == 0);
    const unsigned days = *month == 2 ? (leap ? 29u : 28u)
                          : (*month == 4 || *month == 6 || *month == 9 || *month == 11) ? 30u
                                                                                        : 31u;
    const std::optional<unsigned> day = read_digits(2);
    if (!day || *day == 0 || *day > days) return false;
    return within == Within::DateTime || at_value_end();
  }

  bool read_time(Within within) {
    const std::optional<unsigned> hour = read_digits(2);
    if (!hour || *hour > 23 || !read_separator(':')) return false;
    const std::optional<unsigned> minute = read_digits(2);
    if (!minute || *minute > 59 || !read_separator(':')) return false;
    const std::optional<unsigned> second = read_digits(2);
    if (!second || *second > 59) return false;
    const auto offset_follows = [&] {
      const char c = peek();
      return within == Within::DateTime && (c == '+' || c == '-' || c == 'Z' || c == 'z');
    };
    if (at_value_end() || offset_follows()) return true;
    if (!read_separator('.')) return false;
    constexpr std::size_t kMaxFraction = 64;
    std::size_t fraction = 0;
    while (fraction < kMaxFraction && !at_end() && is_ascii_digit(peek())) ++fraction, ++pos_;
    if (fraction == 0) return false;
    if (at_end()) return true;
    if (fraction == kMaxFraction && is_ascii_digit(peek())) return false;
    return within == Within::DateTime || ends_value(peek());
  }

  bool read_date_time() {
    if (!read_date(Within::DateTime) || at_end()) return false;
    if (peek() != ' ' && peek() != 'T' && peek() != 't') return false;
    ++pos_;
    if (at_end() || !read_time(Within::DateTime)) return false;
    if (at_value_end()) return true;
    if (peek() == 'Z' || peek() == 'z') {
      ++pos_;
    } else if (peek() == '+' || peek() == '-') {
      ++pos_;
      if (at_end()) return false;
      const std::optional<unsigned> hour = read_digits(2);
      if (!hour || *hour > 23 || !read_separator(':')) return false;
      const std::optional<unsigned> minute = read_digits(2);
      if (!minute || *minute > 59) return false;
    }
    return at_value_end();
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  unsigned traits_ = kNone;
  std::array<char, kHistory> chars_{};
  std::size_t count_ = 0;
  std::size_t advanced_ = 0;
  bool end_while_scanning_ = false;
};

// What may follow a value on its line: blanks, then the end or a comment, which holds no control
// character but a tab and is UTF-8.
bool is_rest_of_line(std::string_view rest) {
  const std::size_t first = rest.find_first_not_of(" \t");
  if (first == std::string_view::npos) return true;
  if (rest[first] != '#') return false;
  const std::string_view comment = rest.substr(first + 1);
  for (const char c : comment) {
    if (is_control(c) && c != '\t') return false;
  }
  return is_valid_utf8(comment);
}

}  // namespace

bool is_plain_toml_scalar(std::string_view bare) {
  const std::optional<std::size_t> end = ScalarReader(bare).read();
  return end && is_rest_of_line(bare.substr(*end));
}

}  // namespace qo
