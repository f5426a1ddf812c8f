#include "secrets/url_login.h"

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <utility>

#include "core/ascii.h"

namespace qo {
namespace {

// The schemes the URL standard reads "\" as "/" in, and skips any run of slashes after.
constexpr std::array<std::string_view, 6> kSpecialSchemes{"ftp",   "file", "http",
                                                          "https", "ws",   "wss"};
constexpr std::size_t kLongestSpecialScheme = 5;

bool is_scheme_char(char c) {
  return is_ascii_letter(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
}

// What may stand between the brackets of an IPv6 host.
bool is_ipv6_char(char c) {
  return hex_digit_value(c) >= 0 || c == ':' || c == '.';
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

// Whether a Unicode white-space character begins at `at` (the text is UTF-8).
bool white_space_at(std::string_view text, std::size_t at) {
  const auto byte = [text](std::size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
  };
  const unsigned char b0 = byte(at);
  if ((b0 >= 0x09 && b0 <= 0x0D) || b0 == 0x20) return true;
  const unsigned char b1 = byte(at + 1);
  const unsigned char b2 = byte(at + 2);
  if (b0 == 0xC2) return b1 == 0x85 || b1 == 0xA0;
  if (b0 == 0xE1) return b1 == 0x9A && b2 == 0x80;
  if (b0 == 0xE2 && b1 == 0x80)
    return (b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF;
  if (b0 == 0xE2) return b1 == 0x81 && b2 == 0x9F;
  return b0 == 0xE3 && b1 == 0x80 && b2 == 0x80;
}

// How a host that begins after a login's start or after an "@" ends.
enum class HostEnd {
  Address,  // where the reader ends the address's authority, or the text
  Word,     // at the end of a word, among words
  None,     // at something no host may hold: no host ends there
};

struct HostRun {
  bool empty = true;
  HostEnd special = HostEnd::None;  // for the schemes that read "\" as "/"
  HostEnd other = HostEnd::None;
};

// The text as the login rule reads it in one reading, counting its looks at bytes.
class AddressText {
 public:
  AddressText(std::string_view text, ReadAs read_as, std::size_t& looks)
      : text_(text), read_as_(read_as), looks_(looks) {}

  std::size_t size() const { return text_.size(); }
  ReadAs read_as() const { return read_as_; }
  std::string_view text() const { return text_; }

  // The byte at `at`, looked at.
  char at(std::size_t i) const {
    ++looks_;
    return text_[i];
  }
  void looked(std::size_t count) const { looks_ += count; }

  // What the URL reader drops: a tab, and in a value a line break (among words a line ends there).
  bool dropped(std::size_t at) const {
    const char c = this->at(at);
    return c == '\t' || (read_as_ == ReadAs::Value && (c == '\n' || c == '\r'));
  }

  // Among words, what ends one after a whole host: white space (a tab aside, which the reader
  // drops), a quote or an angle bracket. A value has none.
  bool ends_word(std::size_t at) const {
    if (read_as_ == ReadAs::Value) return false;
    const char c = this->at(at);
    if (c == '\t') return false;
    if (c == '"' || c == '\'' || c == '<' || c == '>') return true;
    looked(2);  // a character of up to three bytes
    return white_space_at(text_, at);
  }

  bool in_host(std::size_t at) const {
    return !is_forbidden_in_host(this->at(at)) && !ends_word(at);
  }

  // How the host that begins at `from` ends, for either kind of scheme. Its look stops at the
  // next "@" at the latest, which no host holds.
  HostRun host_from(std::size_t from) const {
    HostRun run;
    std::size_t i = from;
    while (i < size() && dropped(i)) ++i;
    if (i < size() && at(i) == '[') {
      std::size_t close = i + 1;
      while (close < size() && (is_ipv6_char(at(close)) || dropped(close))) ++close;
      if (close == size() || at(close) != ']') return run;
      run.empty = false;
      i = close + 1;
    } else {
      for (; i < size() && (dropped(i) || in_host(i)); ++i) {
        if (!dropped(i)) run.empty = false;
      }
    }
    if (!run.empty && i < size() && at(i) == ':') {
      for (++i; i < size() && (is_ascii_digit(at(i)) || dropped(i));) ++i;
    }
    if (i == size()) {
      run.special = run.other = HostEnd::Address;
    } else if (const char c = at(i); c == '/' || c == '?' || c == '#') {
      run.special = run.other = HostEnd::Address;
    } else if (c == '\\') {
      run.special = HostEnd::Address;
    } else if (ends_word(i)) {
      run.special = run.other = HostEnd::Word;
    }
    return run;
  }

  // Whether a host that runs so ends the address: a host with or without a port where the reader
  // ends the authority; among words also where a word ends, after a host or nothing.
  bool ends_address(const HostRun& run, bool special) const {
    const HostEnd end = special ? run.special : run.other;
    if (end == HostEnd::Word) return true;
    return end == HostEnd::Address && !run.empty;
  }

 private:
  std::string_view text_;
  ReadAs read_as_;
  std::size_t& looks_;
};

// The first byte at or after a point that a search finds, for points that never go back: each
// byte is looked at once however many points ask.
class NextWhere {
 public:
  // `find` answers the first byte it finds at or after a point, or the text's size.
  NextWhere(const AddressText& text, std::function<std::size_t(std::size_t)> find)
      : text_(text), find_(std::move(find)) {}

  // The first of some bytes.
  static NextWhere of(const AddressText& text, std::string_view bytes) {
    return NextWhere(text, [&text, bytes](std::size_t from) {
      return std::min(text.text().find_first_of(bytes, from), text.size());
    });
  }

  // The first byte that is none of some bytes.
  static NextWhere none_of(const AddressText& text, std::string_view bytes) {
    return NextWhere(text, [&text, bytes](std::size_t from) {
      return std::min(text.text().find_first_not_of(bytes, from), text.size());
    });
  }

  // The first byte that passes a test.
  static NextWhere passing(const AddressText& text, std::function<bool(std::size_t)> test) {
    return NextWhere(text, [&text, test = std::move(test)](std::size_t from) {
      while (from < text.size() && !test(from)) ++from;
      return from;
    });
  }

  std::size_t at_or_after(std::size_t from) {
    if (searched_ && found_ >= from) return found_;
    const std::size_t start = std::max(from, scanned_);
    found_ = find_(start);
    text_.looked(std::min(found_ + 1, text_.size()) - std::min(start, text_.size()));
    scanned_ = std::min(found_ + 1, text_.size());
    searched_ = true;
    return found_;
  }

 private:
  const AddressText& text_;
  std::function<std::size_t(std::size_t)> find_;
  std::size_t found_ = 0;
  std::size_t scanned_ = 0;
  bool searched_ = false;
};

// The last "@" before a limit, for limits that never go back.
class LastAtBefore {
 public:
  explicit LastAtBefore(const AddressText& text) : text_(text) {}

  std::optional<std::size_t> before(std::size_t limit) {
    for (; scanned_ < limit && scanned_ < text_.size(); ++scanned_) {
      if (text_.at(scanned_) == '@') last_ = scanned_;
    }
    return last_;
  }

 private:
  const AddressText& text_;
  std::size_t scanned_ = 0;
  std::optional<std::size_t> last_;
};

// The first "@" at or after a point after which a host ends the address, for points that never go
// back. Each "@" is weighed once: its host's look stops at the next "@".
class FirstLoginEnd {
 public:
  FirstLoginEnd(const AddressText& text, bool special) : text_(text), special_(special) {}

  std::size_t at_or_after(std::size_t from) {
    if (found_ && *found_ >= from) return *found_;
    std::size_t at = std::max(from, next_);
    for (; at < text_.size(); ++at) {
      const std::size_t sign = std::min(text_.text().find('@', at), text_.size());
      text_.looked(std::min(sign + 1, text_.size()) - at);
      at = sign;
      if (sign == text_.size()) break;
      if (text_.ends_address(text_.host_from(sign + 1), special_)) break;
    }
    next_ = std::min(at + 1, text_.size());
    found_ = at;
    return at;
  }

 private:
  const AddressText& text_;
  bool special_;
  std::optional<std::size_t> found_;
  std::size_t next_ = 0;
};

// An address whose login may follow: its scheme, and where the reader would read a login.
struct Address {
  std::size_t scheme = 0;
  std::size_t colon = 0;
  std::size_t begin = 0;  // past the ":" and the slashes the reader skips
  bool special = false;
  // Whether the address begins a word (its scheme, as some reading of it begins, follows white
  // space or begins the text), and where.
  bool begins_word = false;
  std::size_t word = 0;
};

// The scheme that ends at a ":": the run of scheme bytes before it, the dropped ones among them
// aside, from its first letter; none when the run has no letter. Since the reader drops a tab or a
// line break, the scheme may also begin right after one ("word\thttps:"); it is special when it is
// so read either way, and it begins a word when one of its readings does. Only the run's last few
// bytes can name a special scheme.
Address scheme_before(const AddressText& text, std::size_t colon) {
  std::size_t first = colon;
  while (first > 0 && (is_scheme_char(text.at(first - 1)) || text.dropped(first - 1))) --first;
  Address address{.colon = colon};
  std::optional<std::size_t> scheme;
  // The run's last scheme bytes, each marked where a reading of the scheme may begin.
  std::array<std::pair<char, bool>, kLongestSpecialScheme> tail{};
  std::size_t kept = 0;
  bool may_start = true;
  // Whether a reading that begins here begins a word: after white space or at the text's start.
  bool after_blank = first == 0 || static_cast<unsigned char>(text.at(first - 1)) <= 0x20;
  for (std::size_t i = first; i < colon; ++i) {
    if (text.dropped(i)) {
      may_start = after_blank = true;
      continue;
    }
    const char c = text.at(i);
    const bool starts = may_start && is_ascii_letter(c);
    if (starts) {
      if (!scheme) scheme = i;
      if (after_blank && !address.begins_word) {
        address.begins_word = true;
        address.word = i;
      }
      may_start = after_blank = false;
    }
    if (!scheme) continue;
    std::shift_left(tail.begin(), tail.end(), 1);
    tail.back() = {c, starts};
    kept = std::min(kept + 1, tail.size());
  }
  if (!scheme) {
    // No scheme at all: "://" alone still opens an address, of some other scheme.
    address.scheme = address.word = colon;
    address.begins_word = colon == 0 || static_cast<unsigned char>(text.at(colon - 1)) <= 0x20;
    return address;
  }
  address.scheme = *scheme;
  for (std::size_t from = tail.size() - kept; from < tail.size(); ++from) {
    if (!tail[from].second) continue;
    std::string name;
    for (std::size_t i = from; i < tail.size(); ++i) name += tail[i].first;
    if (is_special(name)) address.special = true;
  }
  return address;
}

// Where the login of an address with its scheme so read begins: past the run of "/" and "\" (a
// special scheme) or the "//" (another) after the ":", with what the reader drops among them.
std::optional<std::size_t> login_begin(const AddressText& text, const Address& address) {
  std::size_t i = address.colon + 1;
  const auto skip_dropped = [&] {
    while (i < text.size() && text.dropped(i)) ++i;
  };
  if (address.special) {
    while (i < text.size() && (text.dropped(i) || text.at(i) == '/' || text.at(i) == '\\')) ++i;
    return i;
  }
  for (int slash = 0; slash < 2; ++slash) {
    skip_dropped();
    if (i == text.size() || text.at(i) != '/') return std::nullopt;
    ++i;
  }
  skip_dropped();
  return i;
}

// Every ":" that ends a scheme, in order.
std::vector<Address> find_addresses(const AddressText& text) {
  std::vector<Address> found;
  const std::string_view bytes = text.text();
  for (std::size_t colon = bytes.find(':'); colon != std::string_view::npos;
       colon = bytes.find(':', colon + 1)) {
    Address address = scheme_before(text, colon);
    const std::optional<std::size_t> begin = login_begin(text, address);
    if (!begin) continue;
    address.begin = *begin;
    found.push_back(address);
  }
  text.looked(bytes.size());  // the search for every ":"
  return found;
}

// How an address reads where its login would end.
struct AddressReading {
  std::size_t authority_end = 0;  // where the reader ends its authority
  bool host_alone = false;        // a host, with or without a port, and no login
  std::size_t sign = 0;           // the first "@" after which a host ends the address
  // Whether it reads a login of its own: a host ends it after an "@" of its authority.
  bool has_login() const { return !host_alone && sign < authority_end; }
};

// Reads the logins of a text's addresses front to back, each byte a bounded number of times.
// Whether the addresses are read as the reader reads them, or each as one it refuses (see
// `refused_address_login`).
enum class Addresses { AsRead, Refused };

class LoginFinder {
 public:
  explicit LoginFinder(const AddressText& text, Addresses addresses = Addresses::AsRead)
      : refused_(addresses == Addresses::Refused),
        text_(text),
        special_ends_(NextWhere::of(text, "/?#\\")),
        other_ends_(NextWhere::of(text, "/?#")),
        line_ends_(NextWhere::of(text, "\n\r")),
        colons_(NextWhere::of(text, ":")),
        ats_(NextWhere::of(text, "@")),
        special_logins_(text, true),
        other_logins_(text, false),
        run_on_ats_(text),
        word_ends_(
            NextWhere::passing(text, [&text](std::size_t at) { return text.ends_word(at); })),
        read_bytes_(NextWhere::none_of(text, "\t\n\r")) {}

  std::vector<UrlLogin> find() {
    // Every login ends at an "@".
    const std::size_t first_sign = std::min(text_.text().find('@'), text_.size());
    text_.looked(std::min(first_sign + 1, text_.size()));
    if (first_sign == text_.size()) return {};
    addresses_ = find_addresses(text_);
    readings_.reserve(addresses_.size());
    for (const Address& address : addresses_) readings_.push_back(weigh(address));
    // Where the next address that begins a word and reads a login of its own begins: a login the
    // reader refuses runs on no further.
    next_word_.assign(addresses_.size(), text_.size());
    for (std::size_t i = addresses_.size(); i-- > 1;) {
      const bool own = addresses_[i].begins_word && readings_[i].has_login();
      next_word_[i - 1] = own ? addresses_[i].word : next_word_[i];
    }
    std::vector<UrlLogin> logins;
    for (std::size_t i = 0; i < addresses_.size(); ++i) {
      // An address inside a login is part of its password. Inside one the reader reads, it ends
      // before that login's "@"; inside one the reader refuses, its own login may end later, and
      // the login then runs on to there.
      const bool inside = !logins.empty() && addresses_[i].colon < logins.back().end;
      if (inside && logins.back().read_end) continue;
      std::optional<UrlLogin> login = read(i);
      if (!login) continue;
      if (inside) {
        UrlLogin& outer = logins.back();
        if (login->end <= outer.end) continue;
        // The "@" it ended at now stands in its password.
        if (!outer.password && outer_colon_ < outer.end) outer.password = outer_colon_ + 1;
        outer.end = login->end;
      } else {
        outer_colon_ = last_colon_;
        logins.push_back(*login);
      }
    }
    return logins;
  }

 private:
  AddressReading weigh(const Address& address) {
    AddressReading reading;
    reading.authority_end =
        (address.special ? special_ends_ : other_ends_).at_or_after(address.begin);
    // Among words a line is read by itself: a login never runs on into the next line.
    if (text_.read_as() == ReadAs::Text) {
      reading.authority_end =
          std::min(reading.authority_end, line_ends_.at_or_after(address.begin));
    }
    reading.host_alone = text_.ends_address(text_.host_from(address.begin), address.special);
    reading.sign = (address.special ? special_logins_ : other_logins_).at_or_after(address.begin);
    return reading;
  }

  // The login of the i-th address.
  std::optional<UrlLogin> read(std::size_t i) {
    const Address& address = addresses_[i];
    const AddressReading& reading = readings_[i];
    if (!refused_) {
      if (reading.host_alone) return std::nullopt;
      if (reading.has_login()) return login(address, reading.sign, reading.sign);
    }

    // The reader refuses the address. Whatever holds ":" or "@" runs on to the end of its word.
    const std::size_t begin = address.begin;
    const std::size_t authority_end = reading.authority_end;
    if (colons_.at_or_after(begin) >= authority_end && ats_.at_or_after(begin) >= authority_end) {
      return std::nullopt;
    }
    const std::size_t word_end =
        std::min(text_.read_as() == ReadAs::Value ? line_ends_.at_or_after(authority_end)
                                                  : word_ends_.at_or_after(authority_end),
                 next_word_[i]);
    const std::optional<std::size_t> last = run_on_ats_.before(word_end);
    if (!last || *last < begin) return std::nullopt;
    return login(address, *last, std::nullopt);
  }

  UrlLogin login(const Address& address, std::size_t end, std::optional<std::size_t> read_end) {
    UrlLogin login{.scheme = address.scheme,
                   .begin = address.begin,
                   .end = end,
                   .read_end = read_end,
                   .password = std::nullopt};
    last_colon_ = colons_.at_or_after(address.begin);
    if (last_colon_ < end && read_bytes_.at_or_after(last_colon_ + 1) < end) {
      login.password = last_colon_ + 1;
    }
    return login;
  }

  const bool refused_;
  const AddressText& text_;
  std::vector<Address> addresses_;
  std::vector<AddressReading> readings_;
  std::vector<std::size_t> next_word_;
  // The first ":" of the login read last, and of the last one found.
  std::size_t last_colon_ = 0;
  std::size_t outer_colon_ = 0;
  // Each cursor serves points that never go back: the addresses' logins' beginnings in turn, once
  // to weigh every address and once to read the logins.
  NextWhere special_ends_;
  NextWhere other_ends_;
  NextWhere line_ends_;
  NextWhere colons_;
  NextWhere ats_;
  FirstLoginEnd special_logins_;
  FirstLoginEnd other_logins_;
  LastAtBefore run_on_ats_;
  NextWhere word_ends_;
  NextWhere read_bytes_;
};

}  // namespace

std::vector<UrlLogin> find_url_logins(std::string_view text, ReadAs read_as) {
  std::size_t looks = 0;
  return find_url_logins(text, looks, read_as);
}

std::vector<UrlLogin> find_url_logins(std::string_view text, std::size_t& looks, ReadAs read_as) {
  // Every login ends at an "@": a text without one (most values a file holds) is answered without
  // the finder's set-up, in the same looks.
  if (text.find('@') == std::string_view::npos) {
    looks += text.size();
    return {};
  }
  const AddressText address_text(text, read_as, looks);
  return LoginFinder(address_text).find();
}

std::optional<UrlLogin> refused_address_login(std::string_view text) {
  std::size_t looks = 0;
  const AddressText address_text(text, ReadAs::Value, looks);
  std::size_t leading = 0;
  while (leading < text.size() && static_cast<unsigned char>(text[leading]) <= 0x20) ++leading;
  for (const UrlLogin& login : LoginFinder(address_text, Addresses::Refused).find()) {
    if (login.scheme == leading) return login;
  }
  return std::nullopt;
}

}  // namespace qo
