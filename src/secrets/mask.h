#pragma once

// The one mask every text passes before it leaves to be shown: an answer's texts, an error, an
// event, a log record, the report, a read-only view. It masks what the program has learned so far,
// whichever reader learned it (looked up when the text is masked, not when the mask was made, so a
// secret learned halfway through a command is masked in what the command shows after it), and the
// command's own secrets (the key typed for this request, the password of the address typed with
// it), by their value; then `redact`'s patterns. The values come first: a pattern that ran first
// could cut a secret where it stops (a quote, a blank, "&", ",") and leave its tail in view.
//
// A value the page needs whole (a template's key, an address being edited, a path a fix acts on)
// is a value, not a text, and never passes here.
//
// Cheap to copy: what is learned is held by reference, and only the few secrets of the command's
// own are held here, with their matcher built once.

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/json_value.h"
#include "secrets/known_secrets.h"
#include "secrets/learned_secrets.h"
#include "secrets/secret_mask.h"

namespace qo {

class SecretMask {
 public:
  // Nothing learned: the mask's own secrets and the patterns.
  SecretMask() = default;
  // What `learned` knows when each text is masked.
  explicit SecretMask(std::shared_ptr<const LearnedSecrets> learned);
  // Secrets of the mask's own: a set made for one piece of work masks as this mask does.
  SecretMask(KnownSecrets own);  // NOLINT(google-explicit-constructor)
  SecretMask(std::shared_ptr<const LearnedSecrets> learned, KnownSecrets own);

  // The command's own secrets, masked beside what is learned, never learned.
  KnownSecrets& own() { return own_; }
  const KnownSecrets& own() const { return own_; }

  // The text masked of every secret known now, then of the patterns. Never fails.
  std::string mask(std::string_view text) const;
  // The same, with the spans `more` (what a reader of the text found to mask where it stands)
  // masked in the same pass, so that neither hides from the other what it looks for.
  std::string mask(std::string_view text, std::span<const TextSpan> more) const;
  // One address as a text shows it: its login masked as a request reads the address (a password
  // may hold "@", ":" or a quote), with every secret known, then the patterns.
  std::string mask_address(std::string_view url) const;
  // The text masked of every secret known by its value, without the patterns: for a shown text
  // whose form is fixed otherwise (a URL the tools will use, a link with its key's masked form).
  std::string mask_values(std::string_view text) const;

 private:
  std::string by_value(std::string_view text, std::span<const TextSpan> more) const;

  std::shared_ptr<const LearnedSecrets> learned_;
  KnownSecrets own_;
};

// A refusal as the page receives it (the dispatcher's own words as one text, or an error's object
// whose message and params are texts), masked: it may quote what a variable, a file, a server or
// the arguments held.
void mask_refusal(json::Value& refusal, const SecretMask& mask);

}  // namespace qo
