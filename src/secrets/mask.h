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

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
  // The first `keep` bytes of a text read further than it is shown (by `kSecretRunReach` bytes),
  // masked of every secret known by its value: a secret, or a run of one, that goes on across the
  // cut is masked up to it. For a text taken apart before it is shown (a server's answer), each
  // part passing the whole mask.
  std::string mask_values_in_head(std::string_view text, std::size_t keep) const;

 private:
  std::string by_value(std::string_view text, std::span<const TextSpan> more,
                       std::size_t keep = std::string_view::npos) const;

  std::shared_ptr<const LearnedSecrets> learned_;
  KnownSecrets own_;
};

// A refusal as the page receives it (the dispatcher's own words as one text, or an error's object
// whose message and params are texts), masked: it may quote what a variable, a file, a server or
// the arguments held.
void mask_refusal(json::Value& refusal, const SecretMask& mask);

// Where the login of each address in a value stands as a request reads the address (a password may
// hold "@", ":", a quote or a blank): the spans `mask_address` masks, for a text that shows the
// value among others, masked in one pass with them.
std::vector<TextSpan> address_logins(std::string_view value);

// The password of the URL a text holds (surrounding blanks and control characters aside), in the
// forms a program may print it: as the URL reader reads it (still percent-encoded, without the
// tabs and line breaks it drops) and, when they differ, as written and percent-decoded. Nothing
// when the URL has no user information or no password in it.
std::vector<std::string> url_password_forms(std::string_view url);

// The URL without the user information the URL reader reads and the "@" after it, so that a
// reader that ends the user information at the first "@" finds the same host; any other text
// unchanged.
std::string without_user_info(std::string_view url);

// The API-key prefix of the AI vendor whose keys the tools use: the patterns mask a key that
// begins with it wherever it stands.
inline constexpr std::string_view kVendorKeyPrefix = "sk-";

}  // namespace qo
