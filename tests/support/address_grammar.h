#pragma once

// Addresses generated from a grammar of their pieces, each with the password the URL reader
// (`net::parse_web_url`) reads in it, and free texts that hold them among words. Seeded, so a run
// is the same every time: a property test reads thousands of them, and a config.toml test may put
// the addresses into strings of each kind.
//
// The pieces: schemes in any case (the web's, and others), 0 to 3 slashes and backslashes, tabs
// and line breaks among them and in the scheme; users and passwords of every character class
// (letters, digits, blanks, tabs and line breaks, "\ ? # / @ :", quotes and brackets, percent and
// backslash escapes, address-like text, controls, characters outside ASCII); hosts with and
// without a port; paths, queries and fragments.

#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "net/web_url.h"
#include "support/text_runs.h"

namespace qo::testing {

// A password as the URL reader reads it in an address.
struct ReadPassword {
  std::string as_read;  // as written, without the tabs and line breaks the reader drops
  std::string decoded;  // percent-decoded
  // Where the written password lies in the address (what the reader drops included).
  std::size_t begin = 0;
  std::size_t end = 0;
};

struct GeneratedAddress {
  std::string text;
  // Nothing when the reader reads no password (no login, an empty one, a scheme whose logins it
  // does not read, or an address it refuses).
  std::optional<ReadPassword> password;
  // Whether, among words, the address ends where the reader ends it. It does not when a line
  // break stands before its login's end (among words a line is read by itself), or a white
  // space, quote or angle bracket follows a whole host
  // (or nothing) after the login's start or an "@" in it: "https://us er:pw@h",
  // "https://u:p@ss word@h", "https://u:1234 5@h". Free text cannot tell such a login from an
  // address followed by words, so it is read as the latter.
  bool ends_alike_among_words = true;
};

// An address at a place in a generated text.
struct PlacedAddress {
  std::size_t at = 0;
  GeneratedAddress address;
};

struct GeneratedText {
  std::string text;
  std::vector<PlacedAddress> addresses;
};

namespace address_grammar_detail {

inline bool dropped_by_reader(char c) {
  return c == '\t' || c == '\n' || c == '\r';
}

inline std::string percent_decoded(std::string_view text) {
  std::string out;
  const auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// What ends a word among words: Unicode white space (a tab aside: the reader drops it), a quote or
// an angle bracket.
// clang-format off
inline const std::vector<std::string_view> kWordEnds = {
    "\n", "\v", "\f", "\r", " ", "\"", "'", "<", ">", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80",
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84",
    "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
    "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80"};
// clang-format on

// The bytes of what ends a word among words at `at` (0 when none).
inline std::size_t word_end_length(std::string_view text, std::size_t at) {
  for (std::string_view end : kWordEnds) {
    if (text.substr(at).starts_with(end)) return end.size();
  }
  return 0;
}

// Whether a text is a host, with or without a port, as an address among words may end with one.
inline bool is_host_and_port(std::string_view text) {
  std::size_t i = 0;
  if (text.starts_with('[')) {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return false;
    if (text.substr(1, close - 1).find_first_not_of("0123456789abcdefABCDEF:.") !=
        std::string_view::npos) {
      return false;
    }
    i = close + 1;
  } else {
    while (i < text.size() && static_cast<unsigned char>(text[i]) > 0x20 && text[i] != 0x7F &&
           std::string_view("#/:<>?@[\\]^|\"'").find(text[i]) == std::string_view::npos &&
           word_end_length(text, i) == 0) {
      ++i;
    }
    if (i == 0) return false;
  }
  if (i == text.size()) return true;
  if (text[i] != ':') return false;
  return text.substr(i + 1).find_first_not_of("0123456789") == std::string_view::npos;
}

// Where the reader finds the user information of an address of the web's schemes: the same
// steps as the reader's, on the text as written with the bytes the reader drops passed over.
struct UserInfoAt {
  std::size_t begin = 0;
  std::size_t end = 0;  // the "@"
};

inline std::optional<UserInfoAt> reader_user_info(std::string_view text) {
  std::vector<std::size_t> at;  // where each byte the reader keeps is written
  std::string kept;
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= 0x20) ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= 0x20) --last;
  for (std::size_t i = first; i < last; ++i) {
    if (dropped_by_reader(text[i])) continue;
    at.push_back(i);
    kept += text[i];
  }
  const std::size_t colon = kept.find(':');
  if (colon == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(kept).substr(colon + 1);
  std::size_t offset = colon + 1;
  rest = rest.substr(0, rest.find('#'));
  rest = rest.substr(0, rest.find('?'));
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) {
    rest.remove_prefix(1);
    ++offset;
  }
  const std::string_view authority = rest.substr(0, rest.find_first_of("/\\"));
  const std::size_t sign = authority.rfind('@');
  if (sign == std::string_view::npos) return std::nullopt;
  return UserInfoAt{.begin = at[offset], .end = at[offset + sign]};
}

// Whether an address whose user information lies so ends where the reader ends it, read among
// words (see `GeneratedAddress::ends_alike_among_words`).
inline bool ends_alike_among_words(std::string_view text, const UserInfoAt& user_info) {
  if (text.substr(0, user_info.end).find_first_of("\n\r") != std::string_view::npos) {
    return false;
  }
  std::size_t part = user_info.begin;  // after the login's start or its last "@"
  for (std::size_t i = user_info.begin; i < user_info.end; ++i) {
    if (text[i] == '@') {
      part = i + 1;
      continue;
    }
    if (word_end_length(text, i) == 0) continue;
    std::string before;
    for (char c : text.substr(part, i - part)) {
      if (c != '\t') before += c;
    }
    if (before.empty() || is_host_and_port(before)) return false;
  }
  return true;
}

}  // namespace address_grammar_detail

class AddressGrammar {
 public:
  explicit AddressGrammar(uint32_t seed) : random_(seed) {}

  // One address, with the password the reader reads in it.
  GeneratedAddress address() {
    GeneratedAddress address;
    address.text = scheme();
    const bool web =
        is_web_scheme(std::string_view(address.text).substr(0, address.text.size() - 1));
    address.text += separators(web);
    address.text += login();
    address.text += host();
    address.text += path();
    read(address);
    return address;
  }

  // A text of words and addresses on one or more lines.
  GeneratedText text() {
    GeneratedText generated;
    const std::size_t items = 1 + below(5);
    for (std::size_t i = 0; i < items; ++i) {
      if (i > 0) generated.text += pick(kSeparators);
      if (chance(55)) {
        GeneratedAddress address = this->address();
        generated.addresses.push_back({.at = generated.text.size(), .address = address});
        generated.text += address.text;
      } else {
        generated.text += pick(kWords);
      }
    }
    return generated;
  }

 private:
  inline static const std::vector<std::string_view> kSchemes = {
      "http", "https", "http", "https", "https", "ws", "wss", "ftp", "file", "socks5", "git+ssh"};
  inline static const std::vector<std::string_view> kDropped = {"\t", "\n", "\r\n", "\t",
                                                                "\t", "\n", "\r",   "\t"};
  inline static const std::vector<std::string_view> kLetters = {
      "a", "Z", "k", "q", "M", "x7", "9", "0", "Secret", "pw", "u", "T3"};
  inline static const std::vector<std::string_view> kPieces = {
      // blanks, and what the reader drops
      " ", "  ", "\xC2\xA0", "\xE3\x80\x80", "\xE2\x80\xA8", "\v", "\t", "\n", "\r\n",
      // what ends parts of an address
      "\\", "?", "#", "/", "@", ":", "@@", "::",
      // quotes and brackets
      "\"", "'", "`", "<", ">", "[", "]", "{", "}", "(", ")",
      // escapes
      "%40", "%3A", "%2F", "%20", "%", "%zz", "\\n", "\\\"", "\\u0020", "\\t",
      // punctuation
      "!", "$", "&", "*", "+", ",", ";", "=", "-", ".", "_", "~", "^", "|",
      // address-like text
      "https://", "ws:", "x://y", "http:", "@host", "a/b", "//", "file:", "HTTPS:\\\\", "@h.ex",
      "@gw:8443", "@x y",
      // controls, and characters outside ASCII
      "\x01", "\x7F", "\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  inline static const std::vector<std::string_view> kHosts = {
      "gateway.example",       "gw.corp.example", "127.0.0.1",  "[::1]",    "h",           "host",
      "xn--bcher-kva.example", "localhost",       "GW.Example", "10.0.0.7", "a-b.example", "proxy"};
  inline static const std::vector<std::string_view> kPaths = {
      "",       "",      "/",    "/v1",       "/v1/",   "/a@b",
      "?x=a@b", "#frag", "\\v1", "/v1?q=1#f", "/p:q@r", "?to=x:y@z"};
  inline static const std::vector<std::string_view> kSeparators = {" ",  " ",  "  ",
                                                                   "\n", "\t", " \n"};
  // clang-format off
  inline static const std::vector<std::string_view> kWords = {
      "max_tokens", "monkey", "tokenizer", "ops@corp.example", "a@b", "@", "12345678", "3.14159",
      "see", "and", "https://gw.example/v1", "https://git@h.example/x",
      "mailto:someone@example.com", "(note)", "\"quoted\"", "x=1,y=2", "user@host", "a @ b",
      "model = \"gpt\"", "port:8443", "-1,000,000", "20.11.1", "v1/chat", "max_tokens=4096"};
  // clang-format on

  std::size_t below(std::size_t n) { return random_() % n; }
  bool chance(unsigned percent) { return below(100) < percent; }
  std::string_view pick(const std::vector<std::string_view>& from) {
    return from[below(from.size())];
  }

  static bool is_web_scheme(std::string_view written) {
    std::string name;
    for (char c : written) {
      if (!address_grammar_detail::dropped_by_reader(c)) name += static_cast<char>(std::tolower(c));
    }
    return name == "http" || name == "https" || name == "ws" || name == "wss" || name == "ftp" ||
           name == "file";
  }

  // A scheme in any letter case, now and then with a tab or a line break among its letters.
  std::string scheme() {
    std::string written;
    for (char c : pick(kSchemes)) {
      if (chance(4)) written += pick(kDropped);
      written += chance(30) ? static_cast<char>(std::toupper(c)) : c;
    }
    return written + ":";
  }

  // 0 to 3 slashes and backslashes for the web's schemes, "//" for others; tabs and line breaks
  // among them.
  std::string separators(bool web) {
    std::string written;
    const std::size_t count = web ? below(4) : 2;
    for (std::size_t i = 0; i < count; ++i) {
      if (chance(10)) written += pick(kDropped);
      written += web && chance(30) ? '\\' : '/';
    }
    if (chance(8)) written += pick(kDropped);
    return written;
  }

  std::string part(std::size_t min_pieces, std::size_t max_pieces) {
    std::string written;
    const std::size_t count = min_pieces + below(max_pieces - min_pieces + 1);
    for (std::size_t i = 0; i < count; ++i) {
      written += chance(55) ? pick(kLetters) : pick(kPieces);
    }
    return written;
  }

  // user:password@, user@, user:@, or nothing.
  std::string login() {
    const std::size_t form = below(20);
    if (form == 0) return "";
    const std::string user = part(1, 3);
    if (form == 1) return user + "@";
    if (form == 2) return user + ":@";
    return user + ":" + part(3, 9) + "@";
  }

  std::string host() {
    std::string written(pick(kHosts));
    if (chance(25)) written += ":8443";
    return written;
  }

  std::string path() { return std::string(pick(kPaths)); }

  // What the reader reads in the address, and whether words would end it alike.
  static void read(GeneratedAddress& address) {
    using namespace address_grammar_detail;
    auto url = net::parse_web_url(address.text);
    if (!url.ok() || !url->special() || url->password.empty()) return;
    const std::optional<UserInfoAt> user_info = reader_user_info(address.text);
    if (!user_info) return;
    const std::string_view written(address.text);
    const std::size_t colon = written.find(':', user_info->begin);
    ReadPassword password{.begin = colon + 1, .end = user_info->end};
    password.as_read =
        without_dropped(written.substr(password.begin, password.end - password.begin));
    password.decoded = percent_decoded(password.as_read);
    // The reader's password, as it writes it encoded, is the same text.
    if (percent_decoded(url->password) != password.decoded) return;
    address.password = std::move(password);
    address.ends_alike_among_words = ends_alike_among_words(written, *user_info);
  }

  std::mt19937 random_;
};

}  // namespace qo::testing
