#include "core/known_secrets.h"

#include "core/redact.h"
#include "core/secret_mask.h"
#include "core/text.h"

namespace qo {
namespace {

void add_to(std::vector<std::string>& list, std::string_view secret) {
  const std::string_view trimmed = text::trim(secret);
  if (trimmed.empty()) return;
  for (const std::string& known : list) {
    if (known == trimmed) return;
  }
  list.emplace_back(trimmed);
}

}  // namespace

void KnownSecrets::add_key(std::string_view key) {
  add_to(keys_, key);
}

void KnownSecrets::add(std::string_view secret) {
  add_to(values_, secret);
}

std::string KnownSecrets::mask(std::string_view text) const {
  std::string out = mask_secrets_in_text(text, keys_);
  out = mask_secrets_in_text(out, values_, MaskedForms::Keep);
  return redact(out);
}

}  // namespace qo
