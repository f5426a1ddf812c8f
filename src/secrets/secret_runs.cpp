#include "secrets/secret_runs.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/in_chunks.h"
#include "core/text.h"
#include "secrets/prefetch.h"

namespace qo {
namespace {

// Characters as the rest of the program counts them: a UTF-8 sequence, or an invalid byte alone.
std::size_t char_length(std::string_view bytes, std::size_t at) {
  if (static_cast<unsigned char>(bytes[at]) < 0x80) return 1;
  return text::head_length(bytes.substr(at), 1);
}

// The same, a byte that begins no sequence, or whose next byte continues none, told at once: for
// a text of any bytes, such as its base64 read back.
std::size_t any_char_length(std::string_view bytes, std::size_t at) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  if (lead < 0xC2 || lead > 0xF4 || at + 1 == bytes.size() ||
      (static_cast<unsigned char>(bytes[at + 1]) & 0xC0) != 0x80) {
    return 1;
  }
  return text::head_length(bytes.substr(at), 1);
}

// Calls window(begin, length) for each run of `kSecretRunChars` characters of `bytes`, in order,
// until it answers false; `length_of` tells the characters.
template <auto length_of = char_length, class Window>
void for_each_window(std::string_view bytes, Window&& window) {
  // The beginnings of the last characters read, as a ring.
  std::array<std::size_t, kSecretRunChars> starts{};
  std::size_t count = 0;
  auto boundary = [&](std::size_t at) {
    if (count < kSecretRunChars) return true;
    const std::size_t begin = starts[count % kSecretRunChars];
    return window(begin, at - begin);
  };
  for (std::size_t at = 0; at < bytes.size(); at += length_of(bytes, at)) {
    if (!boundary(at)) return;
    starts[count % kSecretRunChars] = at;
    ++count;
  }
  boundary(bytes.size());
}

// A bijection of 64-bit words that spreads every input bit over the output.
uint64_t spread(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9u;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebu;
  return x ^ (x >> 31);
}

constexpr std::size_t kFirstSlots = 64;

// How many secrets a chunk gathers at least, and how many chunks are gathered at once at most:
// the secrets of a few files on one thread, those of a store of a hundred thousand values on a
// few.
constexpr std::size_t kSecretsPerChunk = 16 * 1024;
constexpr std::size_t kMostChunks = 4;

// Where the probe for a fingerprint begins in a table of `slots` slots: its low 32 bits scaled to
// the table, so that a table may have any number of slots up to 2^32, not only a power of two.
std::size_t home_slot(uint64_t print, std::size_t slots) {
  return static_cast<std::size_t>(((print & 0xffffffffu) * slots) >> 32);
}

// The slot after `slot`, the first after the last.
std::size_t next_slot(std::size_t slot, std::size_t slots) {
  return slot + 1 == slots ? 0 : slot + 1;
}

// The high bit of a slot marks a window of the texts a secret holds.
constexpr uint64_t kFound = uint64_t{1} << 63;

// A window's fingerprint, never 0 (an empty slot) and without `kFound`.
uint64_t fingerprint(std::string_view window) {
  uint64_t print = spread(window.size());
  while (!window.empty()) {
    uint64_t word = 0;
    const std::size_t taken = std::min<std::size_t>(window.size(), sizeof word);
    std::memcpy(&word, window.data(), taken);
    print = spread(print ^ word);
    window.remove_prefix(taken);
  }
  print &= ~kFound;
  return print == 0 ? 1 : print;
}

// The first two bytes of a window (it has at least 12) as one number.
std::size_t head_of(std::string_view window) {
  return static_cast<std::size_t>(static_cast<unsigned char>(window[0])) << 8 |
         static_cast<unsigned char>(window[1]);
}

struct Window {
  uint64_t print = 0;
  std::size_t begin = 0;
  std::size_t length = 0;
};

// Hands each window on to `use` a few windows late, its slot asked of memory when it was seen: for
// a long text the table is far larger than the caches, and lookups that each wait for their slot
// only when they need it wait one after another.
template <class Use>
class Lookahead {
 public:
  Lookahead(const std::vector<uint64_t>& slots, Use use) : slots_(slots), use_(std::move(use)) {}

  // False once `use` has answered false.
  bool push(const Window& window) {
    prefetch(&slots_[home_slot(window.print, slots_.size())]);
    if (count_ < kAhead) {
      ring_[(head_ + count_++) % kAhead] = window;
      return true;
    }
    if (!use_(ring_[head_])) return false;
    ring_[head_] = window;
    head_ = (head_ + 1) % kAhead;
    return true;
  }

  void finish() {
    for (; count_ > 0; --count_, head_ = (head_ + 1) % kAhead) {
      if (!use_(ring_[head_])) return;
    }
  }

 private:
  static constexpr std::size_t kAhead = 32;
  const std::vector<uint64_t>& slots_;
  Use use_;
  std::array<Window, kAhead> ring_{};
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

}  // namespace

SecretRuns::SecretRuns(std::span<const std::string_view> texts) {
  std::size_t total = 0;
  for (std::string_view text : texts) total += text.size();
  haystack_.reserve(total);
  window_length_.assign(total, 0);
  slots_.assign(kFirstSlots, 0);
  Lookahead ahead(slots_, [this](const Window& window) {
    insert(window.print);
    return true;
  });
  for (std::string_view text : texts) {
    const std::size_t start = haystack_.size();
    starts_.push_back(start);
    haystack_ += text;
    for_each_window(text, [&](std::size_t begin, std::size_t length) {
      window_length_[start + begin] = static_cast<uint8_t>(length);
      heads_.set(head_of(text.substr(begin)));
      return ahead.push({fingerprint(text.substr(begin, length)), begin, length});
    });
  }
  ahead.finish();
  starts_.push_back(haystack_.size());
}

std::size_t SecretRuns::slot_of(uint64_t print) const {
  for (std::size_t slot = home_slot(print, slots_.size());; slot = next_slot(slot, slots_.size())) {
    if (slots_[slot] == 0 || (slots_[slot] & ~kFound) == print) return slot;
  }
}

void SecretRuns::insert(uint64_t print) {
  const std::size_t slot = slot_of(print);
  if (slots_[slot] != 0) return;  // the same window seen before
  slots_[slot] = print;
  // At most half full, so a probe ends soon at an empty slot.
  if (++distinct_ * 2 > slots_.size()) grow();
}

void SecretRuns::grow() {
  std::vector<uint64_t> old(slots_.size() * 2, 0);
  old.swap(slots_);
  Lookahead ahead(slots_, [this](const Window& window) {
    slots_[slot_of(window.print)] = window.print;
    return true;
  });
  for (const uint64_t print : old) {
    if (print != 0) ahead.push({.print = print});
  }
  ahead.finish();
}

void SecretRuns::find(std::string_view secret) {
  if (distinct_ == 0) return;
  Lookahead ahead(slots_, [this](const Window& window) {
    uint64_t& slot = slots_[slot_of(window.print)];
    if (slot != 0 && (slot & kFound) == 0) {
      slot |= kFound;
      ++found_distinct_;
    }
    return found_distinct_ < distinct_;  // else every window of the texts is found already
  });
  for_each_window(secret, [&](std::size_t begin, std::size_t length) {
    // Most windows of a long secret begin as no window of a short text does.
    if (!heads_.test(head_of(secret.substr(begin)))) return true;
    return ahead.push({fingerprint(secret.substr(begin, length)), begin, length});
  });
  ahead.finish();
}

std::vector<SecretRun> SecretRuns::runs() const {
  std::vector<SecretRun> runs;
  if (found_distinct_ == 0) return runs;
  const std::string_view haystack(haystack_);
  for (std::size_t text = 0; text + 1 < starts_.size(); ++text) {
    const std::size_t start = starts_[text];
    Lookahead ahead(slots_, [&](const Window& window) {
      if ((slots_[slot_of(window.print)] & kFound) == 0) return true;
      const std::size_t end = window.begin + window.length;
      if (!runs.empty() && runs.back().text == text && runs.back().end >= window.begin) {
        runs.back().end = std::max(runs.back().end, end);
      } else {
        runs.push_back({text, window.begin, end});
      }
      return true;
    });
    for (std::size_t at = start; at < starts_[text + 1]; ++at) {
      if (const uint8_t length = window_length_[at]; length != 0) {
        ahead.push({fingerprint(haystack.substr(at, length)), at - start, length});
      }
    }
    ahead.finish();
  }
  return runs;
}

namespace {

// The fingerprints sorted by their low 32 bits, the bits a table's home slot is made of, a byte at
// a time: four passes that each read and write in order, whatever the number of windows.
void sort_by_home(std::vector<uint64_t>& prints) {
  std::vector<uint64_t> sorted(prints.size());
  for (unsigned shift = 0; shift < 32; shift += 8) {
    std::array<std::size_t, 257> starts{};
    for (const uint64_t print : prints) ++starts[((print >> shift) & 0xff) + 1];
    for (std::size_t digit = 1; digit < starts.size(); ++digit) starts[digit] += starts[digit - 1];
    for (const uint64_t print : prints) sorted[starts[(print >> shift) & 0xff]++] = print;
    prints.swap(sorted);
  }
}

// Drops the repeats of sorted fingerprints: equal ones stand among those of the same low 32 bits,
// a short run but for a window repeated many times.
void drop_repeats(std::vector<uint64_t>& prints) {
  auto kept = prints.begin();
  for (auto run = prints.begin(); run != prints.end();) {
    auto end = run + 1;
    while (end != prints.end() && (*end & 0xffffffffu) == (*run & 0xffffffffu)) ++end;
    if (end - run > 1) std::sort(run, end);
    kept = std::unique_copy(run, end, kept);
    run = end;
  }
  prints.erase(kept, prints.end());
}

}  // namespace

SecretWindows::SecretWindows(std::span<const std::string_view> secrets) {
  // The windows' fingerprints are gathered in order, sorted by where they go and put in a table
  // made at its size, in that order: a table far larger than the caches is filled from one end to
  // the other, not slot by scattered slot, so that its making stays in proportion to the secrets'
  // length however large they are. A long secret that repeats itself ("aaaa...") takes room only
  // for the windows it has. Many secrets are gathered in a few chunks at once, one after the
  // other in the list.
  const std::size_t chunks = chunk_count(secrets.size(), kSecretsPerChunk, kMostChunks);
  std::vector<std::vector<uint64_t>> gathered(chunks);
  std::vector<std::bitset<1 << 16>> heads(chunks);
  in_chunks(secrets.size(), chunks, [&](std::size_t chunk, std::size_t begin, std::size_t end) {
    std::size_t bytes = 0;
    for (std::size_t i = begin; i < end; ++i) bytes += secrets[i].size();
    std::vector<uint64_t>& prints = gathered[chunk];
    prints.reserve(bytes);
    // The windows seen last, by a few bits of their fingerprints: a secret that repeats a short
    // stretch gathers each of its windows about once.
    std::array<uint64_t, 64> recent{};
    for (std::size_t i = begin; i < end; ++i) {
      const std::string_view secret = secrets[i];
      for_each_window(secret, [&](std::size_t at, std::size_t length) {
        const std::string_view window = secret.substr(at, length);
        heads[chunk].set(head_of(window));
        const uint64_t print = fingerprint(window);
        if (uint64_t& seen = recent[print % recent.size()]; seen != print) {
          seen = print;
          prints.push_back(print);
        }
        return true;
      });
    }
  });
  std::vector<uint64_t> prints;
  if (chunks == 1) {
    prints = std::move(gathered.front());
  } else {
    std::size_t total = 0;
    for (const auto& part : gathered) total += part.size();
    prints.reserve(total);
    for (auto& part : gathered) {
      prints.insert(prints.end(), part.begin(), part.end());
      part = {};
    }
  }
  for (const auto& chunk_heads : heads) heads_ |= chunk_heads;
  sort_by_home(prints);
  drop_repeats(prints);
  distinct_ = prints.size();
  // At most two thirds full, so a probe ends soon at an empty slot.
  slots_.assign(std::max(kFirstSlots, distinct_ + distinct_ / 2 + 1), 0);
  std::size_t work = 0;
  for (const uint64_t print : prints) slots_[slot_of(print, work)] = print;
}

std::size_t SecretWindows::slot_of(uint64_t print, std::size_t& work) const {
  for (std::size_t slot = home_slot(print, slots_.size());; slot = next_slot(slot, slots_.size())) {
    ++work;
    if (slots_[slot] == 0 || slots_[slot] == print) return slot;
  }
}

std::vector<SecretRun> SecretWindows::runs(std::string_view text, std::size_t& work) const {
  std::vector<SecretRun> runs;
  if (distinct_ == 0) return runs;
  Lookahead ahead(slots_, [&](const Window& window) {
    if (slots_[slot_of(window.print, work)] == 0) return true;
    const std::size_t end = window.begin + window.length;
    if (!runs.empty() && runs.back().end >= window.begin) {
      runs.back().end = std::max(runs.back().end, end);
    } else {
      runs.push_back({0, window.begin, end});
    }
    return true;
  });
  std::size_t windows = 0;
  for_each_window<any_char_length>(text, [&](std::size_t begin, std::size_t length) {
    ++windows;
    const std::string_view window = text.substr(begin, length);
    // Most windows of a text begin as no window of a secret does.
    if (!heads_.test(head_of(window))) return true;
    return ahead.push({fingerprint(window), begin, length});
  });
  ahead.finish();
  work += windows;
  return runs;
}

}  // namespace qo
