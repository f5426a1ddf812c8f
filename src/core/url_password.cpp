#include "core/url_password.h"

#include <algorithm>
#include <array>

#include <boost/url/pct_string_view.hpp>

#include "core/ascii.h"
#include "core/redact.h"
#include "core/text.h"

namespace qo {
namespace {

// The schemes the URL standard reads "\" as "/" in, and skips any run of slashes after.
constexpr std::array<std::string_view, 6> kSpecialSchemes{"ftp",   "file", "http",
                                                          "https", "ws",   "wss"};

bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_scheme_char(char c) {
  return is_letter(c) || is_digit(c) || c == '+' || c == '-' || c == '.';
}

bool is_special(std::string_view scheme) {
  return std::ranges::any_of(kSpecialSchemes,
                             [scheme](std::string_view s) { return iequals_ascii(s, scheme); });
}

// A byte no host name may hold, as the URL reader refuses it ("%" aside: an encoded host is
// decoded before it is looked at).
bool is_forbidden_in_host(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte <= 0x20 || byte == 0x7F ||
         std::string_view("#/:<>?@[\\]^|").find(c) != std::string_view::npos;
}

// An address whose login may follow: its scheme, and where the reader would read a login.
struct Address {
  std::size_t scheme = 0;
  std::size_t begin = 0;  // past the ":" and the slashes the reader skips
  bool special = false;
};

// Every ":" that ends a scheme, in order. A scheme begins with a letter; the special schemes may
// be followed by any run of "/" and "\", others only by "//".
std::vector<Address> find_addresses(std::string_view text, std::size_t& looks) {
  std::vector<Address> found;
  looks += text.size();  // the search for every ":"
  for (std::size_t colon = text.find(':'); colon != std::string_view::npos;
       colon = text.find(':', colon + 1)) {
    std::size_t first = colon;
    while (first > 0 && is_scheme_char(text[first - 1])) --first, ++looks;
    while (first < colon && !is_letter(text[first])) ++first, ++looks;
    if (first == colon) continue;
    Address address{.scheme = first, .begin = colon + 1};
    address.special = is_special(text.substr(first, colon - first));
    if (address.special) {
      while (address.begin < text.size() &&
             (text[address.begin] == '/' || text[address.begin] == '\\')) {
        ++address.begin, ++looks;
      }
    } else if (text.substr(address.begin, 2) == "//") {
      address.begin += 2;
    } else {
      continue;
    }
    found.push_back(address);
  }
  return found;
}

// The first of some bytes at or after a point, for points that never go back: each byte of the
// text is looked at once however many points ask.
class NextOf {
 public:
  NextOf(std::string_view text, std::string_view bytes, std::size_t& looks)
      : text_(text), bytes_(bytes), looks_(looks) {}

  std::size_t at_or_after(std::size_t from) {
    if (!searched_ || found_ < from) {
      found_ = std::min(text_.find_first_of(bytes_, from), text_.size());
      looks_ += std::min(found_ + 1, text_.size()) - std::min(from, text_.size());
      searched_ = true;
    }
    return found_;
  }

 private:
  std::string_view text_;
  std::string_view bytes_;
  std::size_t& looks_;
  std::size_t found_ = 0;
  bool searched_ = false;
};

// The last "@" before a limit, for limits that never go back.
class LastAtBefore {
 public:
  LastAtBefore(std::string_view text, std::size_t& looks) : text_(text), looks_(looks) {}

  std::optional<std::size_t> before(std::size_t limit) {
    for (; scanned_ < limit && scanned_ < text_.size(); ++scanned_) {
      ++looks_;
      if (text_[scanned_] == '@') last_ = scanned_;
    }
    return last_;
  }

 private:
  std::string_view text_;
  std::size_t& looks_;
  std::size_t scanned_ = 0;
  std::optional<std::size_t> last_;
};

// Reads the logins of a text's addresses front to back, each byte a bounded number of times.
class LoginFinder {
 public:
  LoginFinder(std::string_view text, std::size_t& looks)
      : text_(text),
        looks_(looks),
        line_ends_(text, "\n", looks),
        web_ends_(text, "/?#\\\n", looks),
        other_ends_(text, "/?#\n", looks),
        colons_(text, ":", looks),
        host_colons_(text, ":", looks),
        brackets_(text, "]", looks),
        web_ats_(text, looks),
        other_ats_(text, looks),
        line_ats_(text, looks) {}

  std::vector<UrlLogin> find() {
    const std::vector<Address> addresses = find_addresses(text_, looks_);
    std::vector<UrlLogin> logins;
    std::size_t masked_to = 0;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
      const Address& address = addresses[i];
      if (address.scheme < masked_to) continue;
      const std::size_t next = i + 1 < addresses.size() ? addresses[i + 1].scheme : text_.size();
      if (std::optional<UrlLogin> login = read(address, next)) {
        masked_to = login->end;
        logins.push_back(*login);
      }
    }
    return logins;
  }

 private:
  // The login of one address; `next` is where the address after it begins.
  std::optional<UrlLogin> read(const Address& address, std::size_t next) {
    const std::size_t begin = address.begin;
    const std::size_t line_end = line_ends_.at_or_after(begin);
    // The authority as the reader reads it, and its last "@".
    const std::size_t authority_end =
        (address.special ? web_ends_ : other_ends_).at_or_after(begin);
    std::optional<std::size_t> read_end =
        (address.special ? web_ats_ : other_ats_).before(authority_end);
    if (read_end && *read_end < begin) read_end.reset();

    std::optional<std::size_t> end = read_end;
    const bool host_follows = is_host_and_port(read_end ? *read_end + 1 : begin, authority_end);
    if (!host_follows && (read_end || colons_.at_or_after(begin) < authority_end)) {
      // What the reader would cut holds a password that runs on past a "/", "?", "#" or "\".
      const std::optional<std::size_t> last = line_ats_.before(std::min(line_end, next));
      if (last && *last >= begin && (!end || *last > *end)) end = last;
    }
    if (!end) return std::nullopt;
    UrlLogin login{.scheme = address.scheme, .begin = begin, .end = *end, .read_end = read_end};
    if (const std::size_t colon = colons_.at_or_after(begin); colon < *end) {
      login.password = colon + 1;
    }
    return login;
  }

  // Whether the text from `from` to `to` is a host, with or without a port, as the reader takes
  // one: a name holding no byte a host may not hold, or an address in brackets; then ":" and
  // digits, or nothing. Each address asks once, from past where the one before it ended, so the
  // hosts looked at never overlap.
  bool is_host_and_port(std::size_t from, std::size_t to) {
    if (from >= to) return false;
    std::size_t host_end = 0;
    if (text_[from] == '[') {
      host_end = brackets_.at_or_after(from) + 1;
      if (host_end > to) return false;
    } else {
      host_end = std::min(host_colons_.at_or_after(from), to);
      if (host_end == from) return false;
      for (std::size_t i = from; i < host_end; ++i) {
        ++looks_;
        if (is_forbidden_in_host(text_[i])) return false;
      }
    }
    if (host_end == to) return true;
    if (text_[host_end] != ':') return false;
    for (std::size_t i = host_end + 1; i < to; ++i) {
      ++looks_;
      if (!is_digit(text_[i])) return false;
    }
    return true;
  }

  std::string_view text_;
  std::size_t& looks_;
  NextOf line_ends_;
  NextOf web_ends_;
  NextOf other_ends_;
  // Each cursor serves points that never go back: the logins' beginnings, and the hosts looked at.
  NextOf colons_;
  NextOf host_colons_;
  NextOf brackets_;
  LastAtBefore web_ats_;
  LastAtBefore other_ats_;
  LastAtBefore line_ats_;
};

// The login of the address the text begins with (surrounding white space aside).
std::optional<UrlLogin> leading_login(std::string_view url) {
  const std::size_t leading = url.size() - text::trim_start(url).size();
  for (const UrlLogin& login : find_url_logins(url)) {
    if (login.scheme == leading) return login;
    if (login.scheme > leading) break;
  }
  return std::nullopt;
}

}  // namespace

std::vector<UrlLogin> find_url_logins(std::string_view text) {
  std::size_t looks = 0;
  return find_url_logins(text, looks);
}

std::vector<UrlLogin> find_url_logins(std::string_view text, std::size_t& looks) {
  return LoginFinder(text, looks).find();
}

std::optional<std::string> url_password(std::string_view url) {
  const std::optional<UrlLogin> login = leading_login(url);
  if (!login || !login->has_password()) return std::nullopt;
  return std::string(url.substr(*login->password, login->end - *login->password));
}

std::vector<std::string> url_password_forms(std::string_view url) {
  std::optional<std::string> password = url_password(url);
  if (!password) return {};
  std::vector<std::string> forms{*password};
  if (auto encoded = boost::urls::make_pct_string_view(*password); encoded.has_value()) {
    std::string decoded = encoded->decode();
    if (decoded != *password) forms.push_back(std::move(decoded));
  }
  return forms;
}

std::string mask_url_password(std::string_view url) {
  std::string masked;
  std::size_t kept = 0;
  for (const UrlLogin& login : find_url_logins(url)) {
    if (!login.has_password()) continue;
    masked.append(url.substr(kept, login.begin - kept));
    masked.append(kMaskedUserInfo);
    kept = login.end;
  }
  masked.append(url.substr(kept));
  return masked;
}

std::string redact_url(std::string_view url) {
  return redact(mask_url_password(url));
}

std::string without_user_info(std::string_view url) {
  const std::optional<UrlLogin> login = leading_login(url);
  if (!login || !login->read_end) return std::string(url);
  std::string stripped(url);
  stripped.erase(login->begin, *login->read_end + 1 - login->begin);
  return stripped;
}

}  // namespace qo
