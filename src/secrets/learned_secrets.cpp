#include "secrets/learned_secrets.h"

namespace qo {

LearnedSecrets::LearnedSecrets() : current_(std::make_shared<const KnownSecrets>()) {}

LearnedSecrets::LearnedSecrets(const KnownSecrets& seed)
    : current_(std::make_shared<const KnownSecrets>(seed)) {}

void LearnedSecrets::learn(const KnownSecrets& more) {
  if (more.empty()) return;
  std::lock_guard lock(learning_);
  const std::shared_ptr<const KnownSecrets> known = current_.load();
  // Nothing new (a file read again): readers keep the copy they share.
  if (known->holds_all(more)) return;
  auto next = std::make_shared<KnownSecrets>(*known);
  next->add_all(more);
  current_.store(std::move(next));
}

void LearnedSecrets::learn_credentials(std::span<const std::string> values) {
  KnownSecrets credentials;
  for (const std::string& value : values) credentials.add_credential(value);
  learn(credentials);
}

}  // namespace qo
