#include "secrets/known_secrets.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "core/text.h"
#include "secrets/mask.h"
#include "secrets/redact.h"
#include "secrets/secret_mask.h"
#include "secrets/url_password.h"

namespace qo {
namespace {

// The fewest characters of a gathered value that could be a secret.
constexpr std::size_t kMinGatheredChars = 8;

// How many times as many secrets a built matcher must hold as have been added since, for the
// matcher of all of them to be built over it.
constexpr std::size_t kFewBeside = 4;

bool is_lower(char c) {
  return c >= 'a' && c <= 'z';
}
bool is_upper(char c) {
  return c >= 'A' && c <= 'Z';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// One word of letters as words are written: "enabled", "Enabled", "ENABLED" (not "enaBLed").
bool is_plain_word(std::string_view s) {
  if (s.empty() || !std::ranges::all_of(s, [](char c) { return is_lower(c) || is_upper(c); })) {
    return false;
  }
  const std::string_view rest = s.substr(1);
  return std::ranges::all_of(rest, is_lower) || std::ranges::all_of(s, is_upper);
}

// Digits with an optional sign and "." or "," between them: "12345678", "-1,000,000", "20.11.1".
bool is_number(std::string_view s) {
  if (s.starts_with('+') || s.starts_with('-')) s.remove_prefix(1);
  return !s.empty() && is_digit(s.front()) && is_digit(s.back()) &&
         std::ranges::all_of(s, [](char c) { return is_digit(c) || c == '.' || c == ','; });
}

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

// A segment of a path as people name folders and files: letters (of any script), digits, blanks
// and ". _ - ~".
bool is_path_segment(std::string_view s) {
  return std::ranges::all_of(s, [](char c) {
    return is_lower(c) || is_upper(c) || is_digit(c) || c == ' ' || c == '.' || c == '_' ||
           c == '-' || c == '~' || static_cast<unsigned char>(c) >= 0x80;
  });
}

// A path from a root, the home folder or the working folder: "/usr/bin/node", "~/keys", "./a",
// "..\b", "C:\Tools\key.txt", "\\server\share".
bool starts_as_path(std::string_view s) {
  if (!s.empty() && is_separator(s.front())) return true;
  for (std::string_view start : {"~", ".", ".."}) {
    if (s.size() > start.size() && s.starts_with(start) && is_separator(s[start.size()])) {
      return true;
    }
  }
  return false;
}

// A path that reads as one: two or more segments between its separators. A token that only
// begins with "/" ("/Zk3q9xY8wL2mN7pQ+4r==", as base64 does one time in 64) is none.
bool is_path(std::string_view s) {
  if (s.size() >= 3 && (is_lower(s[0]) || is_upper(s[0])) && s[1] == ':' && is_separator(s[2])) {
    s.remove_prefix(2);  // the drive
  }
  if (!starts_as_path(s)) return false;
  std::size_t segments = 0;
  std::size_t begin = 0;
  while (begin <= s.size()) {
    const std::size_t end = std::min(s.find_first_of("/\\", begin), s.size());
    const std::string_view segment = s.substr(begin, end - begin);
    if (!is_path_segment(segment)) return false;
    if (!segment.empty()) ++segments;
    begin = end + 1;
  }
  return segments >= 2;
}

// "scheme://" at the start, as the HTTP client tells a proxy address with a scheme from one
// without: a letter, then letters, digits, "+", "-" or ".".
bool begins_with_scheme(std::string_view address) {
  const std::size_t separator = address.find("://");
  if (separator == std::string_view::npos || separator == 0) return false;
  if (!is_lower(address[0]) && !is_upper(address[0])) return false;
  return std::ranges::all_of(address.substr(0, separator), [](char c) {
    return is_lower(c) || is_upper(c) || is_digit(c) || c == '+' || c == '-' || c == '.';
  });
}

bool could_be_secret(std::string_view value) {
  return text::has_at_least_chars(value, kMinGatheredChars) && !is_plain_word(value) &&
         !is_number(value) && !is_path(value);
}

}  // namespace

bool KnownSecrets::Distinct::contains(std::string_view secret, std::size_t hash) const {
  const auto last = last_with_hash_.find(hash);
  if (last == last_with_hash_.end()) return false;
  for (std::uint32_t at = last->second; at != kNone; at = earlier_with_hash_[at]) {
    if (list_[at] == secret) return true;
  }
  return false;
}

bool KnownSecrets::Distinct::add(std::string_view secret, Trim trim) {
  const std::string_view trimmed = trim == Trim::Yes ? text::trim(secret) : secret;
  if (trimmed.empty()) return false;
  const std::size_t hash = std::hash<std::string_view>{}(trimmed);
  if (contains(trimmed, hash)) return false;
  const auto at = static_cast<std::uint32_t>(list_.size());
  list_.emplace_back(trimmed);
  const auto [last, first] = last_with_hash_.try_emplace(hash, at);
  earlier_with_hash_.push_back(first ? kNone : std::exchange(last->second, at));
  return true;
}

bool KnownSecrets::Distinct::holds_all(const Distinct& other) const {
  return std::ranges::all_of(other.list_, [&](const std::string& secret) {
    return contains(secret, std::hash<std::string_view>{}(secret));
  });
}

void KnownSecrets::add_key(std::string_view key) {
  if (keys_.add(key)) changed();
}

void KnownSecrets::add(std::string_view secret) {
  if (could_be_secret(text::trim(secret)) && values_.add(secret)) changed();
}

void KnownSecrets::add_password(std::string_view password) {
  if (values_.add(password)) changed();
}

void KnownSecrets::add_url_password(std::string_view url) {
  for (const std::string& password : url_password_forms(url)) add_password(password);
  if (const std::optional<std::string> login = sent_login(url);
      login && logins_.add(*login, Trim::No)) {
    changed();
  }
}

void KnownSecrets::add_proxy_password(std::string_view address) {
  const std::string_view trimmed = text::trim(address);
  const std::string url =
      begins_with_scheme(trimmed) ? std::string(trimmed) : "http://" + std::string(trimmed);
  add_url_password(url);
  // The transfer layer quotes an address it cannot use whole, also one in which the URL reader
  // reads no password: the login rule reads it as an address the reader refuses.
  for (const std::string& password : refused_url_password_forms(url)) add_password(password);
}

void KnownSecrets::add_credential(std::string_view value) {
  if (text::has_at_least_chars(text::trim(value), kMinCredentialChars) && values_.add(value)) {
    changed();
  }
}

void KnownSecrets::add_all(const KnownSecrets& other) {
  bool added = false;
  for (const std::string& key : other.keys_.list()) added |= keys_.add(key);
  for (const std::string& value : other.values_.list()) added |= values_.add(value);
  for (const std::string& login : other.logins_.list()) added |= logins_.add(login, Trim::No);
  if (added) changed();
}

bool KnownSecrets::holds_all(const KnownSecrets& other) const {
  return keys_.holds_all(other.keys_) && values_.holds_all(other.values_) &&
         logins_.holds_all(other.logins_);
}

void KnownSecrets::changed() {
  // A matcher no copy shares and none has asked for stays as it is: secrets added one after
  // another make one.
  if (ready_ && ready_.use_count() == 1 && !ready_->built.load(std::memory_order_acquire)) return;
  auto next = std::make_shared<Ready>();
  // A built matcher of what was known before is where the next one may begin: the whole one it
  // was built over, when it was built over one, so that no more than two are read for a text.
  if (ready_ && ready_->built.load(std::memory_order_acquire)) {
    next->earlier = ready_->base.matcher ? ready_->base : ready_->now;
  }
  ready_ = std::move(next);
}

const SecretMatcher& KnownSecrets::matcher() const {
  static const SecretMatcher none({}, {});
  // Nothing to look for (or moved from): no matcher is built.
  if (!ready_ || empty()) return none;
  std::call_once(ready_->once, [this] {
    Ready& ready = *ready_;
    const std::span<const std::string> keys = keys_.list();
    const std::span<const std::string> values = values_.list();
    const std::span<const std::string> logins = logins_.list();
    Built earlier = std::exchange(ready.earlier, {});
    // Over the earlier matcher when the secrets added since are few beside those it holds: each
    // learning of a few then costs their own building, and all are built anew only once as many
    // again have come, so building stays in proportion to what is learned.
    const std::size_t added = keys.size() - earlier.keys + values.size() - earlier.values +
                              logins.size() - earlier.logins;
    if (earlier.matcher && added * kFewBeside <= earlier.keys + earlier.values + earlier.logins) {
      ready.now.matcher = std::make_shared<const SecretMatcher>(
          earlier.matcher, keys.subspan(earlier.keys), values.subspan(earlier.values),
          logins.subspan(earlier.logins));
      ready.base = std::move(earlier);
    } else {
      ready.now.matcher = std::make_shared<const SecretMatcher>(keys, values, logins);
    }
    ready.now.keys = keys.size();
    ready.now.values = values.size();
    ready.now.logins = logins.size();
    ready.built.store(true, std::memory_order_release);
  });
  return *ready_->now.matcher;
}

std::string KnownSecrets::mask(std::string_view text) const {
  return redact(mask_values(text));
}

std::string KnownSecrets::mask_values(std::string_view text) const {
  const SecretMatcher* matchers[] = {&matcher()};
  return mask_by_value(text, matchers);
}

}  // namespace qo
