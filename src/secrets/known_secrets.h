#pragma once

// The secrets the program knows while it does one piece of work: the API key of the request, the
// values of the key-like variables it reads, npm's tokens, the passwords in configured URLs.
// Every text that came from elsewhere (a program's output, a page's record, a server's answer)
// passes through `mask` before it is shown, emitted, answered or written into a report, so a
// secret is masked whatever its shape, not only where it looks like a key.
//
// A plain value, cheap to copy once its secrets are set: the copies share one matcher. What the
// program has learned is one (secrets/learned_secrets.h); a command's own secrets (the key of its
// request) are another, masked beside it by the command's mask (secrets/mask.h).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "secrets/secret_matcher.h"

namespace qo {

// The fewest characters of a credential's value (one read from a file) that make it known by its
// value: a shorter one is masked only where it stands as a credential, as `redact` leaves a short
// named value anywhere else.
inline constexpr std::size_t kMinCredentialChars = 6;

class KnownSecrets {
 public:
  // A key typed for this request: its masked forms ("sk-ab****wxyz") are replaced too.
  void add_key(std::string_view key);
  // The value under a credential's name (a variable's, a profile's), as stored and as a tool
  // receives it: a secret from 8 characters when it is distinctive (secrets/distinctive.h), and
  // the token of an authorization written with its scheme ("Bearer abc…") by itself too; but not
  // what cannot be one: a reference to another variable as written ("%CORP_VALUE%", "%A%%B%",
  // "$env:KEY", "${env:KEY}"), whose expansion is learned where it is made, and a word that says
  // there is none ("none", "null", "false", "undefined", in any case). Of an address, only the
  // values its query names as credentials, as written and percent-decoded (its login's password is
  // the reader's `add_url_password`). Whether the value names an existing path is asked by the
  // reader before. Never for a value under any other name: that would mask its words in every
  // text. Its masked form as the program shows a variable's value ("abc****wxyz") is left as it is.
  void add(std::string_view secret);
  // A password or token stored as one (in an address's user information, in npm's credential
  // settings): a secret whatever its shape, masked from 4 characters as a typed key is, without a
  // key's masked forms.
  void add_password(std::string_view password);
  // The password of an address's user information ("https://user:password@host/"), read as a
  // request reads the address, as written and percent-decoded, and its login as a request sends
  // it in an "Authorization: Basic" header (a server may echo the header); nothing for an address
  // without one.
  void add_url_password(std::string_view url);
  // The password of a proxy address as the HTTP client reads it (an address written without a
  // scheme, "user:password@proxy:8080", is an http address), and as the login rule reads it in an
  // address the reader refuses, as the transfer layer quotes one it cannot use whole.
  void add_proxy_password(std::string_view address);
  // The value of a credential read from a file (a config.toml "password", "token", ...): a secret
  // once it has `kMinCredentialChars` characters and is distinctive (secrets/distinctive.h); one
  // that is not is masked only where it stands as a credential.
  void add_credential(std::string_view value);
  // Every secret of `other` as it was added there.
  void add_all(const KnownSecrets& other);
  // The same, taking the secrets out of `other` rather than copying them.
  void add_all(KnownSecrets&& other);
  // Whether every secret of `other` is known here already.
  bool holds_all(const KnownSecrets& other) const;

  bool empty() const {
    return keys_.list().empty() && values_.list().empty() && logins_.list().empty();
  }
  // How many distinct secrets are known: keys, other values and logins, as `empty()` counts them.
  std::size_t size() const {
    return keys_.list().size() + values_.list().size() + logins_.list().size();
  }
  // The secrets, trimmed, in the order they were first added: the keys (whose masked forms are
  // masked too) and the other values.
  const std::vector<std::string>& keys() const { return keys_.list(); }
  const std::vector<std::string>& values() const { return values_.list(); }
  // The logins of the addresses whose passwords are known, "user:password" as a request sends it.
  const std::vector<std::string>& logins() const { return logins_.list(); }

  // The text with every known secret replaced by "[REDACTED]" in every form a text carries it (as
  // it is, escaped, percent-encoded, as character references, base64; a login as a Basic header
  // carries it: secrets/secret_mask.h), and so is every run of 12 or more consecutive characters
  // of one (a gateway quoting the head of a header, a program printing the first characters of
  // its key), then `redact`: the values first, as a pattern that ran first could cut a secret and
  // leave its tail. A secret of fewer than 4 characters is left out: it would mask ordinary
  // words. Never fails.
  std::string mask(std::string_view text) const;
  // The same without the patterns, for a text that passes the whole mask where it is shown.
  std::string mask_values(std::string_view text) const;

  // The secrets made ready to be looked for (secrets/secret_matcher.h): built the first time it is
  // asked for, once for these secrets, and shared by the copies made since until one of them
  // learns more. A copy that learns a few secrets beside many whose matcher was built builds its
  // own over that one, of the few alone. Safe to ask from several threads at once.
  const SecretMatcher& matcher() const;

 private:
  // Secrets trimmed, without repeats, in the order they were first added. An index tells a repeat
  // at once, so the many thousand credentials a config.toml may hold are learned in time in
  // proportion to them; it holds only numbers, so a copy costs little more than the secrets' own.
  enum class Trim { Yes, No };
  class Distinct {
   public:
    const std::vector<std::string>& list() const { return list_; }
    // Whether the secret was new. A login is kept as it is sent, blanks and all.
    bool add(std::string_view secret, Trim trim = Trim::Yes);
    // Whether the secret, as another list keeps it, was new; taken, not copied.
    bool take(std::string&& kept);
    bool holds_all(const Distinct& other) const;
    // Room for `more` secrets beside these, made at once.
    void reserve(std::size_t more);
    // Every secret of `other` as it keeps it, taken out of it, in its order.
    bool take_all(Distinct&& other);

   private:
    static constexpr std::uint32_t kNone = UINT32_MAX;
    bool contains(std::string_view secret, std::size_t hash) const;
    void append(std::string&& secret, std::size_t hash);

    std::vector<std::string> list_;
    // For a hash, the last secret added with it; for each secret, the one added before it with
    // the same hash, or `kNone`.
    boost::unordered_flat_map<std::size_t, std::uint32_t> last_with_hash_;
    std::vector<std::uint32_t> earlier_with_hash_;
  };

  // A matcher, and how many of the keys, the values and the logins (the first of each list) it
  // was built of.
  struct Built {
    std::shared_ptr<const SecretMatcher> matcher;
    std::size_t keys = 0;
    std::size_t values = 0;
    std::size_t logins = 0;
  };
  // The matcher of the secrets as they are now, built on first use.
  struct Ready {
    std::once_flag once;
    std::atomic<bool> built{false};
    Built now;
    // What `now` was built over: none, or a matcher of the first secrets, built of all of them.
    Built base;
    // A matcher of the first secrets, built before these changed: `now` may be built over it.
    // Read only by the building.
    Built earlier;
  };
  // What learns a new secret drops the matcher it shared with its copies.
  void changed();

  Distinct keys_;
  Distinct values_;
  Distinct logins_;
  std::shared_ptr<Ready> ready_ = std::make_shared<Ready>();
};

}  // namespace qo
