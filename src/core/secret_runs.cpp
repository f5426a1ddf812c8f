#include "core/secret_runs.h"

#include <algorithm>
#include <array>
#include <functional>

#include "core/text.h"

namespace qo {
namespace {

// Characters as the rest of the program counts them: a UTF-8 sequence, or an invalid byte alone.
std::size_t char_length(std::string_view bytes, std::size_t at) {
  if (static_cast<unsigned char>(bytes[at]) < 0x80) return 1;
  return text::head_length(bytes.substr(at), 1);
}

// Calls window(begin, length) for each run of `kSecretRunChars` characters of `bytes`, in order,
// until it answers false.
template <class Window>
void for_each_window(std::string_view bytes, Window&& window) {
  // The beginnings of the last characters read, as a ring.
  std::array<std::size_t, kSecretRunChars> starts{};
  std::size_t count = 0;
  auto boundary = [&](std::size_t at) {
    if (count < kSecretRunChars) return true;
    const std::size_t begin = starts[count % kSecretRunChars];
    return window(begin, at - begin);
  };
  for (std::size_t at = 0; at < bytes.size(); at += char_length(bytes, at)) {
    if (!boundary(at)) return;
    starts[count % kSecretRunChars] = at;
    ++count;
  }
  boundary(bytes.size());
}

std::size_t hash_of(std::string_view window) {
  return std::hash<std::string_view>{}(window);
}

constexpr std::size_t kFirstSlots = 64;

}  // namespace

SecretRuns::SecretRuns(std::span<const std::string_view> texts) {
  std::size_t total = 0;
  for (std::string_view text : texts) total += text.size();
  haystack_.reserve(total);
  window_length_.assign(total, 0);
  for (std::string_view text : texts) {
    const std::size_t start = haystack_.size();
    starts_.push_back(start);
    haystack_ += text;
    for_each_window(text, [&](std::size_t begin, std::size_t length) {
      window_length_[start + begin] = static_cast<uint8_t>(length);
      return true;
    });
  }
  starts_.push_back(haystack_.size());
  slots_.assign(kFirstSlots, kEmpty);
  for (std::size_t begin = 0; begin < haystack_.size(); ++begin) {
    if (window_length_[begin] != 0) insert(static_cast<uint32_t>(begin));
  }
  found_.assign(slots_.size(), false);
}

std::size_t SecretRuns::slot_of(std::string_view window) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = hash_of(window) & mask;; slot = (slot + 1) & mask) {
    if (slots_[slot] == kEmpty || window_at(slots_[slot]) == window) return slot;
  }
}

void SecretRuns::insert(uint32_t begin) {
  const std::size_t slot = slot_of(window_at(begin));
  if (slots_[slot] != kEmpty) return;  // the same content seen before
  slots_[slot] = begin;
  // At most half full, so a probe ends soon at an empty slot.
  if (++distinct_ * 2 > slots_.size()) grow();
}

void SecretRuns::grow() {
  std::vector<uint32_t> old(slots_.size() * 2, kEmpty);
  old.swap(slots_);
  for (const uint32_t begin : old) {
    if (begin != kEmpty) slots_[slot_of(window_at(begin))] = begin;
  }
}

void SecretRuns::find(std::string_view secret) {
  if (distinct_ == 0) return;
  for_each_window(secret, [&](std::size_t begin, std::size_t length) {
    const std::size_t slot = slot_of(secret.substr(begin, length));
    if (slots_[slot] != kEmpty && !found_[slot]) {
      found_[slot] = true;
      ++found_distinct_;
    }
    return found_distinct_ < distinct_;  // else every window of the texts is found already
  });
}

std::vector<SecretRun> SecretRuns::runs() const {
  std::vector<SecretRun> runs;
  if (found_distinct_ == 0) return runs;
  for (std::size_t text = 0; text + 1 < starts_.size(); ++text) {
    for (std::size_t begin = starts_[text]; begin < starts_[text + 1]; ++begin) {
      const uint8_t length = window_length_[begin];
      if (length == 0 || !found_[slot_of(window_at(static_cast<uint32_t>(begin)))]) continue;
      const std::size_t from = begin - starts_[text];
      const std::size_t to = from + length;
      if (!runs.empty() && runs.back().text == text && runs.back().end >= from) {
        runs.back().end = std::max(runs.back().end, to);
      } else {
        runs.push_back({text, from, to});
      }
    }
  }
  return runs;
}

}  // namespace qo
