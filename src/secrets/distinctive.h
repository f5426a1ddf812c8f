#pragma once

// Which values under a credential's name are learned: masked wherever else a text holds them, and
// not only where they stand under their name. Only what is distinctive is: masking a value that
// ordinary text holds too hides that text and protects nothing, as such a value is the first
// guess of anyone who wants in.

#include <optional>
#include <string_view>

namespace qo {

// What a reader asks the machine it reads: whether a value names a file or a folder there. A path
// that exists is no secret whatever name it stands under, and masking it would take the paths of
// every tool and file beside it with it. The host answers from its files (the machine area), a
// test from what it made.
class ExistingPaths {
 public:
  virtual ~ExistingPaths() = default;
  virtual bool holds(std::string_view value) const = 0;
};

// Whether a key or a value is a placeholder written where a key goes: its ASCII letters
// lower-cased, it holds "<", ">", "your", "xxx", "…", the vendor's key prefix and four "x", or
// "example".
bool looks_like_placeholder(std::string_view value);

// Whether a value is distinctive, blanks around it aside: none of
// - a placeholder (`looks_like_placeholder`), or a dummy key that local model servers take
//   ("ollama", "lm-studio", "EMPTY", "not-needed", "dummy"), or the word that asks for one to be
//   put in ("changeme"), in any letter case;
// - a word of ordinary English (the word list compiled into the program), in any letter case;
// - a number of fewer than 10 digits;
// - an address's public parts: a URL (`is_address`; its login and the values its query names as
//   credentials are learned by themselves), or a local host alone ("localhost", a loopback
//   address, "0.0.0.0", with a port or without).
// Whether it names an existing path is the reader's question (`ExistingPaths`).
bool is_distinctive(std::string_view value);

// Whether a value is an address a tool connects to: a scheme of the web, a proxy, a database or a
// queue ("https", "socks5", "postgres", "redis", …, in any letter case), "://", and a URL the URL
// reader reads whole. A text that only begins so is no address, and is learned as any value.
bool is_address(std::string_view value);

// The token of an authorization written with its scheme ("Bearer abc…", "token abc…", "Basic
// abc…"): what follows the scheme's word and its blanks; nothing for any other value.
std::optional<std::string_view> scheme_token(std::string_view value);

}  // namespace qo
