#include "secrets/learned_secrets.h"

namespace qo {

namespace {

// The secrets with their matcher built, before any reader sees them: a reader never waits for it.
std::shared_ptr<const KnownSecrets> ready(std::shared_ptr<const KnownSecrets> secrets) {
  (void)secrets->matcher();
  return secrets;
}

}  // namespace

LearnedSecrets::LearnedSecrets() : LearnedSecrets(KnownSecrets()) {}

LearnedSecrets::LearnedSecrets(const KnownSecrets& seed)
    : current_(ready(std::make_shared<const KnownSecrets>(seed))) {}

void LearnedSecrets::learn(const KnownSecrets& more) {
  if (more.empty()) return;
  std::lock_guard lock(learning_);
  const std::shared_ptr<const KnownSecrets> known = current_.load();
  // Nothing new (a file read again): readers keep the copy they share.
  if (known->holds_all(more)) return;
  auto next = std::make_shared<KnownSecrets>(*known);
  next->add_all(more);
  current_.store(ready(std::move(next)));
}

void LearnedSecrets::learn_credentials(std::span<const std::string> values) {
  KnownSecrets credentials;
  for (const std::string& value : values) credentials.add_credential(value);
  learn(credentials);
}

}  // namespace qo
