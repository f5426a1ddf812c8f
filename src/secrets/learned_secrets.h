#pragma once

// The secrets the program has learned while it runs, for the whole process: the settings'
// addresses, its environment (key-like variables, the passwords of the proxies and of any other
// address), what is stored on the machine, the credentials of the files it reads. Every text the
// program logs, shows, reports or answers is masked of them, whichever command it came from.
//
// It only grows: a secret once learned stays masked until the process ends, even after the
// variable or the file that held it is gone. Reading is cheap and never waits for a writer: the
// secrets are an immutable `KnownSecrets` replaced whole when something new is learned, its
// matcher built by the learner before any reader sees it, so each set of secrets is made ready to
// be looked for once, whatever the number of texts masked of it. What the user types (the key of a
// request, its base URL) is never learned here: it changes with every key press and belongs to
// that request alone (see secrets/mask.h).

#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "secrets/known_secrets.h"

namespace qo {

class LearnedSecrets {
 public:
  LearnedSecrets();
  explicit LearnedSecrets(const KnownSecrets& seed);
  LearnedSecrets(const LearnedSecrets&) = delete;
  LearnedSecrets& operator=(const LearnedSecrets&) = delete;

  // What is known now, its matcher built: a text masked of it is read once, whatever it holds.
  std::shared_ptr<const KnownSecrets> snapshot() const { return current_.load(); }

  // Adds every secret of `more`: the learner copies what is known, adds to it and builds its
  // matcher, and only then do readers see it. Nothing new (a file read again) copies nothing.
  void learn(const KnownSecrets& more);
  // Adds the values of credentials read from a file (see `KnownSecrets::add_credential`).
  void learn_credentials(std::span<const std::string> values);

  // The text masked of everything known, then of `redact`'s patterns.
  std::string mask(std::string_view text) const { return snapshot()->mask(text); }

 private:
  std::atomic<std::shared_ptr<const KnownSecrets>> current_;
  // Learners take turns, so none loses what another added.
  std::mutex learning_;
};

}  // namespace qo
