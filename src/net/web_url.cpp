/*
 * Turns typed text into a WebUrl whose parts are already in normal form, so that href() only has
 * to join them. parse_web_url() cleans the text, reads the scheme, then cuts off fragment and
 * query before it splits the authority from the path. For http and https, parse_authority() fills
 * user, host and port and parse_path() resolves the segments; other schemes keep path and query as
 * written. The scheme must be set before the authority is read, because the default port depends
 * on it.
 */
#include "net/web_url.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include <fmt/format.h>
#include <boost/url/ipv6_address.hpp>

#include "core/ascii.h"
#include "core/utf8.h"
#include "net/idna.h"

namespace qo::net {
namespace {

namespace urls = boost::urls;

AppError url_error(std::string_view why) {
  return AppError::other(std::string(why));
}

// ----- percent-encoding ----------------------------------------------------------------------

// The bytes each part encodes: what is not printable ASCII, and each part's own set. "%" is in
// none: it stays as written, followed by two hex digits or not.
constexpr bool printable(char c) {
  return c >= 0x20 && c <= 0x7E;
}
constexpr bool in_fragment_set(char c) {
  return !printable(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
}
constexpr bool in_base_query_set(char c) {
  return !printable(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}
// The path set builds on the base set directly, so the single quote is encoded in a query only:
// "it's" becomes it%27s there and stays as it is in a path.
constexpr bool in_query_set(char c) {
  return in_base_query_set(c) || c == '\'';
}
constexpr bool in_path_set(char c) {
  return in_base_query_set(c) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
}
// The range from "[" to "^" also takes in the backslash and "]". With ":", "@" and "/" encoded,
// the plain separators that href() writes around user and password stay unambiguous.
constexpr bool in_userinfo_set(char c) {
  return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
         (c >= '[' && c <= '^') || c == '|';
}

std::string encode(std::string_view text, bool (*in_set)(char)) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (in_set(c)) {
      // The cast keeps a byte above 0x7F from turning negative where char is signed: byte 0xC3
      // gives %C3.
      out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    } else {
      out += c;
    }
  }
  return out;
}

// "%xx" sequences turned back into bytes; a "%" not followed by two hex digits stays.
std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 &&
        hex_digit_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// ----- hosts ---------------------------------------------------------------------------------

bool is_forbidden_domain_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u <= 0x20 || u == 0x7F) return true;
  // "%" is in the list, so a sequence that percent_decode() could not decode fails the host.
  return std::string_view("#%/:<>?@[\\]^|").find(c) != std::string_view::npos;
}

// One part of a numeric host: decimal, "0x" hexadecimal or "0" octal.
std::optional<uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int base = 10;
  if (part.size() >= 2 && (part.starts_with("0x") || part.starts_with("0X"))) {
    base = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part.front() == '0') {
    base = 8;
    part.remove_prefix(1);
  }
  // A bare "0x" counts as zero. A lone "0" is read as decimal, since both prefixes need two
  // characters.
  if (part.empty()) return 0;
  uint64_t value = 0;
  for (char c : part) {
    const int digit = hex_digit_value(c);
    if (digit < 0 || digit >= base) return std::nullopt;
    value = value * base + digit;
    // Before each step the value is at most 2^40, so times 16 plus a digit fits in 64 bits. What
    // is returned here is above the largest limit parse_ipv4() allows, 2^32.
    if (value > 0xFFFFFFFFull * 256) return value;  // already out of range; stop growing
  }
  return value;
}

// The result has at least one part, so callers may use back(): "a." gives "a" and "", and an empty
// text gives one empty part.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

// Whether the last label (a final empty one aside) is a number, which makes the host an address.
bool ends_in_number(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  // Digits alone settle it first, because ipv4_number() refuses "08" as octal: such a host must
  // count as an address and fail, not pass as a name.
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return url_error("invalid IPv4 address");
  std::vector<uint64_t> numbers;
  for (std::string_view part : parts) {
    auto n = ipv4_number(part);
    // An empty part inside, as in "1..2", is no number and fails here; only one final empty part
    // was dropped above.
    if (!n) return url_error("invalid IPv4 address");
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return url_error("invalid IPv4 address");
  }
  // The last number fills all the bytes the earlier ones leave: alone it has 32 bits, after one
  // other 24, after three 8. "127.1" is 127 << 24 plus 1, written as 127.0.0.1.
  const uint64_t limit = 1ull << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return url_error("invalid IPv4 address");
  uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return fmt::format("{}.{}.{}.{}", (address >> 24) & 255, (address >> 16) & 255,
                     (address >> 8) & 255, address & 255);
}

// The short form: lower-case pieces, the first longest run of two or more zero pieces as "::".
std::string serialize_ipv6(const urls::ipv6_address::bytes_type& bytes) {
  std::array<unsigned, 8> pieces{};
  for (std::size_t i = 0; i < 8; ++i) pieces[i] = bytes[2 * i] * 256u + bytes[2 * i + 1];
  // `best` stays 8, an index the writing loop does not reach, unless a run is longer than one
  // piece. The strict comparison keeps the first of two equally long runs.
  std::size_t best = 8, best_len = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  std::string out = "[";
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == best) {
      // The piece before the run has already written one ":", so only a run at the start writes
      // both. For 2001:db8:0:0:0:0:0:1 the output is "2001:db8:", then ":", then piece 7, giving
      // [2001:db8::1].
      out += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    out += fmt::format("{:x}", pieces[i]);
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

Result<std::string> parse_host(std::string_view input) {
  if (input.starts_with('[')) {
    if (!input.ends_with(']')) return url_error("invalid IPv6 address");
    auto v6 = urls::parse_ipv6_address(urls::string_view(input.data() + 1, input.size() - 2));
    if (!v6) return url_error("invalid IPv6 address");
    return serialize_ipv6(v6->to_bytes());
  }
  // Decoded before the checks, so an encoded character is judged as the byte it stands for:
  // "ex%61mple.com" becomes example.com, and "a%2Fb" is refused for its "/".
  const std::string domain = percent_decode(input);
  if (!is_valid_utf8(domain)) return url_error("invalid host");
  const bool ascii = std::all_of(domain.begin(), domain.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  std::string host;
  if (ascii) {
    host = to_lower_ascii(domain);
  } else {
    auto mapped = domain_to_ascii(domain);
    if (!mapped.ok()) return std::move(mapped).error();
    host = std::move(mapped).value();
  }
  if (host.empty()) return url_error("empty host");
  // Checked on the final text, so a forbidden character that came out of the mapping is caught
  // too.
  for (char c : host) {
    if (is_forbidden_domain_char(c)) return url_error("invalid domain character");
  }
  // A name with a numeric last label, such as "a.1", therefore fails as an address instead of
  // passing as a domain.
  if (ends_in_number(host)) return parse_ipv4(host);
  return host;
}

// ----- the URL -------------------------------------------------------------------------------

bool is_scheme_char(char c, bool first) {
  const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return alpha;
  return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Anything but https gets 80, so this is meaningful for http and https only; parse_web_url()
// returns before the authority for other schemes.
uint16_t default_port(std::string_view scheme) {
  return scheme == "https" ? 443 : 80;
}

// The encoded form counts as a dot as well: encode() leaves "%" alone, so "%2e" would otherwise
// stay in the path as an ordinary segment.
bool is_single_dot(std::string_view s) {
  return s == "." || iequals_ascii(s, "%2e");
}
bool is_double_dot(std::string_view s) {
  return s == ".." || iequals_ascii(s, ".%2e") || iequals_ascii(s, "%2e.") ||
         iequals_ascii(s, "%2e%2e");
}

// The path of an http(s) URL from its first "/" (or "\") on, dot segments resolved.
std::string parse_path(std::string_view input) {
  std::vector<std::string> segments;
  // An empty input still yields one empty segment below, and so the path "/".
  if (!input.empty()) input.remove_prefix(1);  // the leading separator
  std::size_t start = 0;
  while (true) {
    std::size_t end = input.find_first_of("/\\", start);
    const bool last = end == std::string_view::npos;
    const std::string_view segment = input.substr(start, last ? end : end - start);
    if (is_double_dot(segment)) {
      // At the root there is nothing to drop, and ".." is ignored.
      if (!segments.empty()) segments.pop_back();
      // A dot segment at the end leaves an empty one, which keeps the closing slash: "/a/b/.."
      // gives "/a/", while "/a/b/../c" gives "/a/c".
      if (last) segments.emplace_back();
    } else if (is_single_dot(segment)) {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(encode(segment, in_path_set));
    }
    if (last) break;
    start = end + 1;
  }
  std::string path;
  for (const auto& segment : segments) path += "/" + segment;
  return path.empty() ? "/" : path;
}

Status parse_authority(std::string_view authority, WebUrl& url) {
  // The last "@" ends the user part and earlier ones are encoded into it: "a@b@h" has the user
  // a%40b and the host h.
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    const std::size_t colon = userinfo.find(':');
    url.username = encode(userinfo.substr(0, colon), in_userinfo_set);
    if (colon != std::string_view::npos)
      url.password = encode(userinfo.substr(colon + 1), in_userinfo_set);
    authority.remove_prefix(at + 1);
  }
  // The port follows the last ":" outside an IPv6 address's brackets.
  std::size_t colon = std::string_view::npos;
  bool in_brackets = false;
  for (std::size_t i = 0; i < authority.size(); ++i) {
    if (authority[i] == '[') in_brackets = true;
    if (authority[i] == ']') in_brackets = false;
    if (authority[i] == ':' && !in_brackets) {
      // The host ends at the first such colon, so a second one lands in the port text and fails
      // there, as in "h:1:2".
      colon = i;
      break;
    }
  }
  const std::string_view host_text = authority.substr(0, colon);
  if (host_text.empty()) return url_error("empty host");
  auto host = parse_host(host_text);
  if (!host.ok()) return std::move(host).error();
  url.host = std::move(host).value();
  if (colon != std::string_view::npos) {
    const std::string_view port = authority.substr(colon + 1);
    if (!port.empty()) {
      uint32_t number = 0;
      // Conversion stops at the first character that is no digit, so the end is compared too:
      // "80a" is refused. A number too large for 32 bits is reported through `ec`.
      auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
      if (ec != std::errc{} || end != port.data() + port.size() || number > 65535 ||
          port.find_first_not_of("0123456789") != std::string_view::npos) {
        return url_error("invalid port number");
      }
      // https with 443 leaves the port absent, while http with 443 keeps it.
      if (number != default_port(url.scheme)) url.port = static_cast<uint16_t>(number);
    }
  }
  return {};
}

// Surrounding C0 controls and spaces trimmed, every tab, CR and LF removed.
std::string clean_input(std::string_view text) {
  auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && is_c0_or_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_c0_or_space(text.back())) text.remove_suffix(1);
  // The trimmed text begins and ends with a character above 0x20, so dropping tabs and line breaks
  // inside exposes no new blank at either end: cleaning a second time changes nothing.
  std::string out;
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

}  // namespace

bool WebUrl::special() const {
  return scheme == "http" || scheme == "https";
}

std::string WebUrl::host_name() const {
  // The size is tested first, as front() and back() need a host that is not empty.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    return host.substr(1, host.size() - 2);
  return host;
}

std::string WebUrl::href() const {
  std::string out = scheme + ":";
  if (special()) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      // A password without a user name is still written, as ":password@".
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += host;
    if (port) out += fmt::format(":{}", *port);
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::optional<std::string> web_url_scheme(std::string_view text) {
  const std::string input = clean_input(text);
  std::size_t i = 0;
  while (i < input.size() && is_scheme_char(input[i], i == 0)) ++i;
  // The scheme needs its ":": "localhost" has none, while "localhost:80" has the scheme
  // "localhost".
  if (i == 0 || i >= input.size() || input[i] != ':') return std::nullopt;
  return to_lower_ascii(std::string_view(input).substr(0, i));
}

Result<WebUrl> parse_web_url(std::string_view text) {
  const std::string input = clean_input(text);
  std::string_view rest = input;

  WebUrl url;
  std::optional<std::string> scheme = web_url_scheme(input);
  if (!scheme) return url_error("missing scheme");
  url.scheme = std::move(*scheme);
  // Lower-casing keeps the length and `input` is already clean, so this offset lands just after
  // the ":".
  rest.remove_prefix(url.scheme.size() + 1);

  // The fragment goes first, because a "?" after the "#" belongs to it and starts no query.
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = encode(rest.substr(hash + 1), in_fragment_set);
    rest = rest.substr(0, hash);
  }
  if (!url.special()) {
    // Only the scheme matters for any other URL; the rest stays as written.
    const std::size_t q = rest.find('?');
    url.path = std::string(rest.substr(0, q));
    if (q != std::string_view::npos) url.query = std::string(rest.substr(q + 1));
    return url;
  }

  if (const std::size_t q = rest.find('?'); q != std::string_view::npos) {
    url.query = encode(rest.substr(q + 1), in_query_set);
    rest = rest.substr(0, q);
  }
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  const std::size_t path_start = rest.find_first_of("/\\");
  if (auto status = parse_authority(rest.substr(0, path_start), url); !status.ok()) {
    return std::move(status).error();
  }
  url.path = parse_path(path_start == std::string_view::npos ? std::string_view{}
                                                             : rest.substr(path_start));
  return url;
}

}  // namespace qo::net
