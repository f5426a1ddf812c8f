#include "secrets/known_secrets.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include <boost/url/pct_string_view.hpp>

#include "core/ascii.h"
#include "core/text.h"
#include "core/variable_name.h"
#include "secrets/credential_name.h"
#include "secrets/distinctive.h"
#include "secrets/mask.h"
#include "secrets/named_credentials.h"
#include "secrets/redact.h"
#include "secrets/secret_mask.h"
#include "secrets/url_password.h"

namespace qo {
namespace {

// The fewest characters of a value under a credential's name that make it a secret.
constexpr std::size_t kMinGatheredChars = 8;

// How many times as many secrets a built matcher must hold as have been added since, for the
// matcher of all of them to be built over it.
constexpr std::size_t kFewBeside = 4;

// The length of the reference to another variable that `value` starts with, as a session expands
// one ("%NAME%") or a PowerShell string does ("$env:NAME", "${env:NAME}"); 0 for none.
std::size_t reference_length(std::string_view value) {
  if (value.starts_with('%')) {
    const std::size_t close = value.find('%', 1);
    return close == std::string_view::npos || close == 1 ? 0 : close + 1;
  }
  if (value.size() > 6 && iequals_ascii(value.substr(0, 6), "${env:")) {
    const std::size_t close = value.find('}', 6);
    return close == std::string_view::npos || close == 6 ? 0 : close + 1;
  }
  if (value.size() > 5 && iequals_ascii(value.substr(0, 5), "$env:")) {
    std::size_t end = 5;
    while (end < value.size() && is_variable_name_char(value[end])) ++end;
    return end == 5 ? 0 : end;
  }
  return 0;
}

// A value made of references alone ("%CORP_VALUE%", "%A%%B%", "$env:KEY"): what it names is read
// where that is set, and its text names variables, no secret.
bool is_only_references(std::string_view value) {
  if (value.empty()) return false;
  while (!value.empty()) {
    const std::size_t length = reference_length(value);
    if (length == 0) return false;
    value.remove_prefix(length);
  }
  return true;
}

// "scheme://" at the start, as the HTTP client tells a proxy address with a scheme from one
// without: a letter, then letters, digits, "+", "-" or ".".
bool begins_with_scheme(std::string_view address) {
  const std::size_t separator = address.find("://");
  if (separator == std::string_view::npos || separator == 0) return false;
  if (!is_ascii_letter(address[0])) return false;
  return std::ranges::all_of(address.substr(0, separator), [](char c) {
    return is_ascii_letter(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
  });
}

bool could_be_secret(std::string_view value) {
  return text::has_at_least_chars(value, kMinGatheredChars) && !says_no_value(value) &&
         !is_only_references(value);
}

// A value percent-decoded, when it is written so: a server echoes the query value it was sent.
std::optional<std::string> percent_decoded(std::string_view value) {
  if (value.find('%') == std::string_view::npos) return std::nullopt;
  const auto encoded = boost::urls::make_pct_string_view(value);
  if (!encoded.has_value()) return std::nullopt;
  return encoded->decode();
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
  append(std::string(trimmed), hash);
  return true;
}

bool KnownSecrets::Distinct::take(std::string&& kept) {
  if (kept.empty()) return false;
  const std::size_t hash = std::hash<std::string_view>{}(kept);
  if (contains(kept, hash)) return false;
  append(std::move(kept), hash);
  return true;
}

void KnownSecrets::Distinct::append(std::string&& secret, std::size_t hash) {
  const auto at = static_cast<std::uint32_t>(list_.size());
  list_.push_back(std::move(secret));
  const auto [last, first] = last_with_hash_.try_emplace(hash, at);
  earlier_with_hash_.push_back(first ? kNone : std::exchange(last->second, at));
}

bool KnownSecrets::Distinct::take_all(Distinct&& other) {
  reserve(other.list_.size());
  bool added = false;
  for (std::string& kept : other.list_) added |= take(std::move(kept));
  other = Distinct();
  return added;
}

void KnownSecrets::Distinct::reserve(std::size_t more) {
  const std::size_t needed = list_.size() + more;
  if (needed <= list_.capacity()) return;
  // Grown at least twofold, so that many small additions still cost a step each.
  const std::size_t room = std::max(needed, 2 * list_.capacity());
  list_.reserve(room);
  earlier_with_hash_.reserve(room);
  last_with_hash_.reserve(room);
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
  const std::string_view trimmed = text::trim(secret);
  if (!could_be_secret(trimmed)) return;
  if (is_address(trimmed)) {
    // An address: its public parts are no secret, the values its query names as credentials are.
    for (const TextSpan& span : named_credential_spans(trimmed)) {
      const std::string_view value = trimmed.substr(span.begin, span.end - span.begin);
      add_credential(value);
      if (const auto decoded = percent_decoded(value)) add_credential(*decoded);
    }
    return;
  }
  if (is_distinctive(trimmed) && values_.add(trimmed)) changed();
  if (const auto token = scheme_token(trimmed);
      token && could_be_secret(*token) && is_distinctive(*token)) {
    if (values_.add(*token)) changed();
  }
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
  const std::string_view trimmed = text::trim(value);
  if (text::has_at_least_chars(trimmed, kMinCredentialChars) && is_distinctive(trimmed) &&
      values_.add(trimmed)) {
    changed();
  }
}

void KnownSecrets::add_all(const KnownSecrets& other) {
  bool added = false;
  keys_.reserve(other.keys_.list().size());
  values_.reserve(other.values_.list().size());
  logins_.reserve(other.logins_.list().size());
  for (const std::string& key : other.keys_.list()) added |= keys_.add(key);
  for (const std::string& value : other.values_.list()) added |= values_.add(value);
  for (const std::string& login : other.logins_.list()) added |= logins_.add(login, Trim::No);
  if (added) changed();
}

void KnownSecrets::add_all(KnownSecrets&& other) {
  bool added = keys_.take_all(std::move(other.keys_));
  added |= values_.take_all(std::move(other.values_));
  added |= logins_.take_all(std::move(other.logins_));
  other.changed();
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
