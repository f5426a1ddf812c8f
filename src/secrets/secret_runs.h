#pragma once

// Where a text holds a part of a secret: a gateway may answer with the first bytes of the header
// that carried the key, a text may be cut in the middle of a key, a program may print the first
// characters of its key. Any run of `kSecretRunChars` or more consecutive characters of a secret
// counts as the secret; a masked form ("abc****wxyz") shows fewer of them and stays what it is.
//
// A run of a secret in a text is the union of its windows of `kSecretRunChars` characters, each of
// which stands in the secret too; so the runs are found by putting the windows of one side in a
// table and looking up each window of the other. For a few texts (`SecretRuns`) the texts' windows
// go in the table, and each secret is read once and never stored: time linear in the lengths of
// the texts and the secrets (the expected time of a hash table), room linear in the texts' alone,
// so a key of many megabytes costs its reading. For secrets that mask text after text
// (`SecretWindows`) the secrets' windows go in the table, once: each text is then read in time
// linear in its own length, whatever the number and the length of the secrets.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qo {

inline constexpr std::size_t kSecretRunChars = 12;

// How far past a cut a text must be read to tell whether what stands before the cut belongs to a
// run: the rest of a run, `kSecretRunChars - 1` characters, in its longest written form (a
// character as four bytes each percent-encoded twice, "%25XX").
inline constexpr std::size_t kSecretRunReach = (kSecretRunChars - 1) * 20;

// A run found in one of the texts, as byte offsets into it.
struct SecretRun {
  std::size_t text = 0;  // which of the texts
  std::size_t begin = 0;
  std::size_t end = 0;
  bool operator==(const SecretRun&) const = default;
};

class SecretRuns {
 public:
  // The texts (several readings of one text, say) are copied: the finder outlives them.
  explicit SecretRuns(std::span<const std::string_view> texts);

  // Marks each window of the texts that stands in `secret`. A secret of fewer than
  // `kSecretRunChars` characters has no window and marks nothing.
  void find(std::string_view secret);

  // The marked windows, those that touch or overlap joined, in the order of the texts and, within
  // one, of their offsets.
  std::vector<SecretRun> runs() const;

 private:
  // The slot holding the fingerprint, or the empty slot where it would go.
  std::size_t slot_of(uint64_t print) const;
  void insert(uint64_t print);
  void grow();

  // The texts one after another; `starts_` holds where each begins, and one more for the end.
  std::string haystack_;
  std::vector<std::size_t> starts_;
  // For each byte of the haystack: the byte length of the window that begins there, 0 when no
  // window does (inside a character, or fewer than `kSecretRunChars` characters to the text's
  // end).
  std::vector<uint8_t> window_length_;
  // The first two bytes of every window, a quick answer for most windows of a secret that stand
  // in none of the texts.
  std::bitset<1 << 16> heads_;
  // Open addressing over the fingerprints of the distinct windows, each with `kFound` once a
  // secret holds it. Windows are taken as equal when their fingerprints are: two different ones
  // share one about once in 2^63 pairs, which masks 12 characters more, never fewer.
  std::vector<uint64_t> slots_;
  std::size_t distinct_ = 0;
  std::size_t found_distinct_ = 0;
};

class SecretWindows {
 public:
  // The windows of every secret; a secret of fewer than `kSecretRunChars` characters has none.
  // Time and room linear in the secrets' length: a slot of 8 bytes for each distinct window, at
  // most two thirds of the slots full, the table made at its size and filled in the order of its
  // slots (for the making, 16 bytes more for each window).
  explicit SecretWindows(std::span<const std::string_view> secrets);

  bool empty() const { return distinct_ == 0; }

  // The runs of the secrets in `text`: its windows that stand in a secret, those that touch or
  // overlap joined, in order (each with `text` 0). Adds to `work` each window read and each slot
  // of the table looked at: in proportion to the text's length, whatever the secrets.
  std::vector<SecretRun> runs(std::string_view text, std::size_t& work) const;

 private:
  std::size_t slot_of(uint64_t print, std::size_t& work) const;

  // The first two bytes of every window, a quick answer for most windows of a text that stand in
  // no secret.
  std::bitset<1 << 16> heads_;
  // Open addressing over the fingerprints of the distinct windows (see `SecretRuns`).
  std::vector<uint64_t> slots_;
  std::size_t distinct_ = 0;
};

}  // namespace qo
