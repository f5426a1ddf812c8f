#pragma once

// A set of secrets made ready to be looked for: built once, from the secrets alone, and then read
// by every text masked of them, so that a text is masked in time linear in its own length however
// many secrets are known. The shorter secrets are matched whole (one automaton of them all), every
// window of `kSecretRunChars` characters of the longer ones is in one table (a run of one stands
// for the secret), and the keys are sorted by their beginnings and their endings, to tell their
// masked forms ("sk-ab****wxyz") from any other token with asterisks. Beside the secrets stand the
// forms a text is not read back from (secrets/base64_forms.h): the base64 forms of the shorter
// secrets (a longer one is found in a text's base64 read back, by its runs) and the Basic
// credentials of the logins, each matched whole or by its runs as a secret of its length is.
//
// Building takes time and room linear in the secrets' length (a few words for each byte). The
// table of windows holds the longer secrets up to `kIndexedRunBytes` in all, the shorter first,
// beside the base64 forms of the shorter secrets (a few short ones each, whatever their number);
// one beyond (a key of many megabytes the page sent) is read anew for each text instead, in time
// linear in its length and room linear in the text's (secrets/secret_runs.h). Only `KnownSecrets`
// builds one, the first time its secrets mask a text; what the program has learned is built before
// it is shared. A few secrets added to many whose matcher is built are built over it: the two
// mask a text as one matcher of them all does, and the many are not made ready again.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "secrets/needle_set.h"
#include "secrets/secret_runs.h"

namespace qo {

// A secret of fewer characters than this (after trimming) is left out: it would mask ordinary
// words.
inline constexpr std::size_t kMinSecretChars = 4;

// How many bytes of the longer secrets the table of windows holds at most: about 12 times as many
// bytes of room.
inline constexpr std::size_t kIndexedRunBytes = std::size_t{8} << 20;

class KeyEnds;

class SecretMatcher {
 public:
  // `keys` are masked in their masked forms too, `values` only as they are; `logins`
  // ("user:password" as a request sends it) as an "Authorization: Basic" header carries them.
  SecretMatcher(std::span<const std::string> keys, std::span<const std::string> values,
                std::span<const std::string> logins = {});
  // The secrets of `earlier` and these: only these are made ready, `earlier` is read as it is. A
  // few secrets learned beside many cost their own building, not that of all of them again; a
  // text is then read once for each of the two.
  SecretMatcher(std::shared_ptr<const SecretMatcher> earlier, std::span<const std::string> keys,
                std::span<const std::string> values, std::span<const std::string> logins = {});
  ~SecretMatcher();
  SecretMatcher(const SecretMatcher&) = delete;
  SecretMatcher& operator=(const SecretMatcher&) = delete;

  bool empty() const {
    return !whole_ && windows_.empty() && streamed_.empty() && (!earlier_ || earlier_->empty());
  }

  // Calls found(end, length) for each end in `bytes` of a secret matched whole: `end` is the index
  // just past it, `length` that of the longest secret ending there (once for the earlier matcher's
  // secrets, once for these). Adds its steps to `work`.
  template <class Found>
  void find_whole(std::string_view bytes, Found&& found, std::size_t& work) const {
    if (earlier_) earlier_->find_whole(bytes, found, work);
    if (whole_) whole_->scan(bytes, found, work);
  }
  // The runs of the longer secrets in each of `texts` (the readings of one text), as `SecretRuns`
  // gives them: in the order of the texts and, within one, of their offsets (those of the earlier
  // matcher's secrets, then those of these). The secrets beyond the table are looked for in the
  // first `streamed_texts` alone. Adds its steps to `work`: in proportion to the texts' length,
  // and to that of the secrets beyond the table.
  std::vector<SecretRun> runs(std::span<const std::string_view> texts, std::size_t& work,
                              std::size_t streamed_texts = SIZE_MAX) const;

  bool has_keys() const { return ends_ != nullptr || (earlier_ && earlier_->has_keys()); }
  // Whether some key begins with `head` and ends with `tail`.
  bool key_with_ends(std::string_view head, std::string_view tail) const;

 private:
  struct Usable {};
  struct Needles;
  // From the usable secrets, trimmed and long enough (the keys sorted, without repeats), read from
  // the strings they came from while the matcher is built.
  SecretMatcher(Usable, const std::vector<std::string_view>& keys,
                const std::vector<std::string_view>& values, std::span<const std::string> logins);
  SecretMatcher(Usable, const std::vector<std::string_view>& keys, const Needles& needles);

  // The secrets of fewer than `kSecretRunChars` characters; none when there are none.
  std::optional<NeedleSet> whole_;
  // The windows of the longer secrets, and those beyond `kIndexedRunBytes`.
  SecretWindows windows_;
  std::vector<std::string> streamed_;
  std::unique_ptr<const KeyEnds> ends_;
  std::shared_ptr<const SecretMatcher> earlier_;
};

// How many matchers the process has built: work counted, for the tests that hold every set of
// secrets to being built once however many texts it masks.
std::size_t secret_matchers_built();

}  // namespace qo
