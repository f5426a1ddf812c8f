/*
 * Masks a text in two steps: `by_value` replaces the learned secrets, the mask's own and the
 * caller's spans in one pass, then `redact` applies its patterns to the result. The public methods
 * differ only in the spans they add, whether the patterns run and how much of the text is kept.
 * `mask_refusal` puts the texts of a JSON error through the same path, in place.
 */
#include "secrets/mask.h"

#include <utility>

#include "secrets/redact.h"
#include "secrets/url_login.h"

namespace qo {

SecretMask::SecretMask(std::shared_ptr<const LearnedSecrets> learned)
    : learned_(std::move(learned)) {}

SecretMask::SecretMask(KnownSecrets own) : own_(std::move(own)) {}

SecretMask::SecretMask(std::shared_ptr<const LearnedSecrets> learned, KnownSecrets own)
    : learned_(std::move(learned)), own_(std::move(own)) {}

std::string SecretMask::mask(std::string_view text) const {
  return mask(text, {});
}

std::string SecretMask::mask(std::string_view text, std::span<const TextSpan> more) const {
  return redact(by_value(text, more));
}

std::string SecretMask::mask_address(std::string_view url) const {
  // The spans count bytes of the unmasked `url`, so they must join the value pass, before any
  // replacement shifts them.
  return mask(url, address_logins(url));
}

std::string SecretMask::mask_values(std::string_view text) const {
  return by_value(text, {});
}

std::string SecretMask::mask_values_in_head(std::string_view text, std::size_t keep) const {
  return by_value(text, {}, keep);
}

std::string SecretMask::by_value(std::string_view text, std::span<const TextSpan> more,
                                 std::size_t keep) const {
  // What is learned now: a secret learned after the mask was made is masked too.
  const std::shared_ptr<const KnownSecrets> learned =
      learned_ != nullptr ? learned_->snapshot() : nullptr;
  // These are raw pointers: `learned` must stay in scope until `mask_by_value` returns, as a
  // learner may replace the current set meanwhile.
  const SecretMatcher* matchers[] = {learned != nullptr ? &learned->matcher() : nullptr,
                                     &own_.matcher()};
  return mask_by_value(text, matchers, more, keep);
}

void mask_refusal(json::Value& refusal, const SecretMask& mask) {
  if (refusal.is_string()) {
    refusal = mask.mask(refusal.get_ref<const std::string&>());
    return;
  }
  if (!refusal.is_object()) return;
  if (auto message = refusal.find("message"); message != refusal.end() && message->is_string()) {
    *message = mask.mask(message->get_ref<const std::string&>());
  }
  if (auto params = refusal.find("params"); params != refusal.end() && params->is_object()) {
    for (auto& value : *params) {
      if (value.is_string()) value = mask.mask(value.get_ref<const std::string&>());
    }
  }
}

std::vector<TextSpan> address_logins(std::string_view value) {
  std::vector<TextSpan> logins;
  for (const UrlLogin& login : find_url_logins(value, ReadAs::Value)) {
    if (login.has_password()) logins.push_back({login.begin, login.end});
  }
  return logins;
}

}  // namespace qo
