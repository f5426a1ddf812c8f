/*
 * Turns text into version numbers, writes them back and orders them. There are two readers:
 * `SemVersion::parse` takes the whole text strictly or gives nothing, while `parse_version` scans
 * for tokens that start with a digit and hands each to `parse_token`. That one reads the numbers
 * leniently, then passes a rebuilt text to the strict reader to take in the suffix. Comparison
 * goes from the three numbers to the pre-release and last to the build metadata.
 */
#include "machine/version.h"

#include <charconv>

#include "core/text.h"

namespace qo::machine {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!is_digit(c)) return false;
  return true;
}

// A number too large for 64 bits gives nothing rather than a wrapped value: "18446744073709551616"
// is refused.
std::optional<uint64_t> parse_u64(std::string_view s) {
  if (!all_digits(s)) return std::nullopt;
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return value;
}

bool valid_identifier(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id)
    if (!is_digit(c) && !is_alpha(c) && c != '-') return false;
  return true;
}

std::optional<std::vector<std::string>> parse_identifiers(std::string_view text, bool pre) {
  std::vector<std::string> ids;
  for (std::string_view id : qo::text::split(text, '.')) {
    if (!valid_identifier(id)) return std::nullopt;
    // Only pre-release identifiers refuse leading zeros: "rc.01" fails as a pre-release but passes
    // as build metadata.
    if (pre && all_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
    ids.emplace_back(id);
  }
  return ids;
}

// "0" itself passes; "01" does not.
std::optional<uint64_t> parse_strict_number(std::string_view s) {
  if (s.size() > 1 && s[0] == '0') return std::nullopt;
  return parse_u64(s);
}

// Identifier precedence: numeric identifiers compare as numbers and sort before alphanumeric
// ones, which compare in ASCII order; a shorter list that is a prefix of the other is lower.
std::strong_ordering compare_identifiers(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const bool an = all_digits(a[i]);
    const bool bn = all_digits(b[i]);
    // Compared as text, since an identifier may have more digits than 64 bits hold. "10" beats "9"
    // by length; "12" and "15", equally long, are decided by their characters.
    if (an && bn) {
      // Numbers without leading zeros: the longer one is larger.
      std::string_view x = a[i], y = b[i];
      while (x.size() > 1 && x[0] == '0') x.remove_prefix(1);
      while (y.size() > 1 && y[0] == '0') y.remove_prefix(1);
      if (x.size() != y.size()) return x.size() <=> y.size();
      if (auto c = x.compare(y); c != 0) return c <=> 0;
    } else if (an != bn) {
      return an ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = a[i].compare(b[i]); c != 0) {
      return c <=> 0;
    }
  }
  // All shared positions are equal here, so "rc" sorts before "rc.1".
  return a.size() <=> b.size();
}

std::string join(const std::vector<std::string>& ids) {
  std::string out;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i) out += '.';
    out += ids[i];
  }
  return out;
}

bool is_token_char(char c) {
  return is_digit(c) || is_alpha(c) || c == '.' || c == '+' || c == '-';
}

// Needs a major and a minor number. A missing or unreadable patch counts as 0, and parts after the
// third are ignored.
std::optional<SemVersion> parse_token(std::string_view token) {
  const size_t suffix_at = token.find_first_of("-+");
  std::string_view core = token.substr(0, suffix_at);
  std::string_view suffix =
      suffix_at == std::string_view::npos ? std::string_view{} : token.substr(suffix_at);
  auto parts = qo::text::split(core, '.');
  if (parts.size() < 2) return std::nullopt;
  auto major = parse_u64(parts[0]);
  auto minor = parse_u64(parts[1]);
  if (!major || !minor) return std::nullopt;
  uint64_t patch = 0;
  if (parts.size() >= 3) patch = parse_u64(parts[2]).value_or(0);
  SemVersion plain{*major, *minor, patch, {}, {}};
  if (suffix.empty()) return plain;
  // Rebuilt with exactly three plain numbers because the strict reader demands them: "1.02-rc"
  // becomes "1.2.0-rc". If the suffix is still refused, as in "1.2.3-01", the numbers alone are
  // returned.
  std::string text =
      std::to_string(*major) + "." + std::to_string(*minor) + "." + std::to_string(patch);
  text += suffix;
  if (auto full = SemVersion::parse(text)) return full;
  return plain;
}

}  // namespace

std::string SemVersion::to_string() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) out += "-" + join(pre);
  if (!build.empty()) out += "+" + join(build);
  return out;
}

std::optional<SemVersion> SemVersion::parse(std::string_view text) {
  std::string_view rest = text;
  std::string_view build_text;
  bool has_build = false;
  // The build metadata is cut off first because it may contain "-": "1.2.3+a-b" has no
  // pre-release. The pre-release then starts at the first "-", so "1.2.3-a-b" has the single
  // identifier "a-b".
  if (size_t plus = rest.find('+'); plus != std::string_view::npos) {
    build_text = rest.substr(plus + 1);
    rest = rest.substr(0, plus);
    has_build = true;
  }
  std::string_view pre_text;
  bool has_pre = false;
  if (size_t dash = rest.find('-'); dash != std::string_view::npos) {
    pre_text = rest.substr(dash + 1);
    rest = rest.substr(0, dash);
    has_pre = true;
  }
  auto parts = qo::text::split(rest, '.');
  if (parts.size() != 3) return std::nullopt;
  SemVersion v;
  auto major = parse_strict_number(parts[0]);
  auto minor = parse_strict_number(parts[1]);
  auto patch = parse_strict_number(parts[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  // The flag, not the text, decides, so a "-" with nothing after it still goes through the
  // identifier check.
  if (has_pre) {
    auto ids = parse_identifiers(pre_text, true);
    if (!ids) return std::nullopt;
    v.pre = std::move(*ids);
  }
  if (has_build) {
    auto ids = parse_identifiers(build_text, false);
    if (!ids) return std::nullopt;
    v.build = std::move(*ids);
  }
  return v;
}

std::strong_ordering operator<=>(const SemVersion& a, const SemVersion& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release sorts above every pre-release of the same numbers.
  if (a.pre.empty() != b.pre.empty())
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  // Both are releases or both are pre-releases by now; two releases compare equal here and go on
  // to the build metadata.
  if (auto c = compare_identifiers(a.pre, b.pre); c != 0) return c;
  return compare_identifiers(a.build, b.build);
}

std::optional<SemVersion> parse_version(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    // A token starts only at the first digit of a run, so a letter before it, as in "v22.3.0", is
    // passed over.
    const bool starts = is_digit(text[i]) && (i == 0 || !is_digit(text[i - 1]));
    if (!starts) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && is_token_char(text[end])) ++end;
    if (auto v = parse_token(text.substr(i, end - i))) return v;
    // A refused token is skipped whole, not retried from its inner digits. `end` lies past `i`, as
    // the starting digit is itself a token character, so the scan always moves on.
    i = end;
  }
  return std::nullopt;
}

}  // namespace qo::machine
