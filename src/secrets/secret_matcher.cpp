#include "secrets/secret_matcher.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <utility>

#include "core/text.h"
#include "secrets/base64_forms.h"

namespace qo {

// Whether some key begins with one text and ends with another, answered for each pair in time
// logarithmic in the number of keys: the keys with a beginning are a run of the sorted keys, the
// keys with an ending a run of the sorted reversed keys, and a tree over the first order holding
// the second finds whether the two runs share a key.
class KeyEnds {
 public:
  // `keys` sorted, without repeats.
  explicit KeyEnds(std::vector<std::string> keys) : keys_(std::move(keys)) {
    std::vector<std::pair<std::string, uint32_t>> reversed;
    for (uint32_t i = 0; i < keys_.size(); ++i) {
      reversed.emplace_back(std::string(keys_[i].rbegin(), keys_[i].rend()), i);
    }
    std::sort(reversed.begin(), reversed.end());
    std::vector<uint32_t> rank(keys_.size());
    for (uint32_t r = 0; r < reversed.size(); ++r) {
      reversed_.push_back(std::move(reversed[r].first));
      rank[reversed[r].second] = r;
    }
    while (leaves_ < keys_.size()) leaves_ *= 2;
    tree_.resize(2 * leaves_);
    for (std::size_t i = 0; i < keys_.size(); ++i) tree_[leaves_ + i] = {rank[i]};
    for (std::size_t node = leaves_ - 1; node >= 1; --node) {
      std::merge(tree_[2 * node].begin(), tree_[2 * node].end(), tree_[2 * node + 1].begin(),
                 tree_[2 * node + 1].end(), std::back_inserter(tree_[node]));
    }
  }

  bool any(std::string_view head, std::string_view tail) const {
    const auto [lo, hi] = run_with_prefix(keys_, head);
    const auto [first, last] = run_with_prefix(reversed_, std::string(tail.rbegin(), tail.rend()));
    if (lo == hi || first == last) return false;
    auto holds = [&](const std::vector<uint32_t>& ranks) {
      const auto found = std::lower_bound(ranks.begin(), ranks.end(), first);
      return found != ranks.end() && *found < last;
    };
    for (std::size_t l = lo + leaves_, r = hi + leaves_; l < r; l /= 2, r /= 2) {
      if (l % 2 == 1 && holds(tree_[l++])) return true;
      if (r % 2 == 1 && holds(tree_[--r])) return true;
    }
    return false;
  }

 private:
  static std::pair<uint32_t, uint32_t> run_with_prefix(const std::vector<std::string>& sorted,
                                                       std::string_view prefix) {
    const auto lo = std::partition_point(sorted.begin(), sorted.end(), [&](const std::string& s) {
      return s.compare(0, prefix.size(), prefix) < 0;
    });
    const auto hi = std::partition_point(lo, sorted.end(), [&](const std::string& s) {
      return s.compare(0, prefix.size(), prefix) == 0;
    });
    return {static_cast<uint32_t>(lo - sorted.begin()), static_cast<uint32_t>(hi - sorted.begin())};
  }

  std::vector<std::string> keys_;
  std::vector<std::string> reversed_;
  std::size_t leaves_ = 1;
  std::vector<std::vector<uint32_t>> tree_;
};

namespace {

std::atomic<std::size_t> matchers_built{0};

// The secrets trimmed, without those too short to mask, as parts of the strings they came from.
std::vector<std::string_view> usable(std::span<const std::string> secrets) {
  std::vector<std::string_view> kept;
  kept.reserve(secrets.size());
  for (const std::string& secret : secrets) {
    const std::string_view trimmed = text::trim(secret);
    if (text::has_at_least_chars(trimmed, kMinSecretChars)) kept.push_back(trimmed);
  }
  return kept;
}

// The secrets sorted, without repeats.
void sort_distinct(std::vector<std::string_view>& secrets) {
  // What a file's reader hands on is sorted already.
  if (!std::ranges::is_sorted(secrets)) std::ranges::sort(secrets);
  secrets.erase(std::unique(secrets.begin(), secrets.end()), secrets.end());
}

bool has_runs(std::string_view secret) {
  return text::has_at_least_chars(secret, kSecretRunChars);
}

// The longest secret the table of windows holds. A longer one is no key a tool was given but text
// pasted in its place (a key field holding a file, say): made ready to be looked for it would cost
// a table of many times its length, far more than reading it anew for each of the few texts of the
// command that sent it, so it is read anew for each text, as those beyond the table are.
constexpr std::size_t kLongestIndexedBytes = std::size_t{1} << 20;

// How many of the longer secrets (the shortest first) the table of windows holds.
std::size_t indexed_count(const std::vector<std::string_view>& longer) {
  std::size_t bytes = 0;
  std::size_t count = 0;
  while (count < longer.size() && longer[count].size() <= kLongestIndexedBytes &&
         bytes + longer[count].size() <= kIndexedRunBytes) {
    bytes += longer[count++].size();
  }
  return count;
}

std::vector<std::string_view> sorted_distinct(std::vector<std::string_view> secrets) {
  sort_distinct(secrets);
  return secrets;
}

}  // namespace

// What the matcher looks for: the shorter secrets matched whole (those of fewer than
// `kSecretRunChars` characters; a longer one is found by its runs, itself among them), and the
// forms no reading of a text gives back, each where a secret of its length goes. Only the shorter
// ones are sorted: the longer ones, most of a large set, are never compared with each other.
struct SecretMatcher::Needles {
  // The forms, made here; the lists below hold parts of them and of the secrets.
  std::vector<std::string> forms;
  // Sorted, without repeats; none when there are none.
  std::vector<std::string_view> shorter;
  // In the table of windows: the base64 forms of the shorter secrets, a few short ones for each
  // whatever their number, then the longer secrets and the logins' credentials, the shortest
  // first, up to `kIndexedRunBytes`.
  std::vector<std::string_view> indexed;
  // The longer secrets and credentials beyond.
  std::vector<std::string_view> streamed;

  Needles(const std::vector<std::string_view>& keys, const std::vector<std::string_view>& values,
          std::span<const std::string> logins) {
    std::vector<std::string_view> longer;
    for (const auto* secrets : {&keys, &values}) {
      for (const std::string_view secret : *secrets) {
        if (has_runs(secret)) {
          longer.push_back(secret);
          continue;
        }
        shorter.push_back(secret);
        // A longer secret in base64 is found where a text's base64 is read back.
        std::ranges::move(base64_forms(secret), std::back_inserter(forms));
      }
    }
    const std::size_t short_forms = forms.size();
    for (const std::string& login : logins) forms.push_back(base64_padded(login));
    for (std::size_t i = 0; i < forms.size(); ++i) {
      if (!has_runs(forms[i])) {
        shorter.push_back(forms[i]);
      } else {
        (i < short_forms ? indexed : longer).push_back(forms[i]);
      }
    }
    sort_distinct(shorter);
    std::ranges::stable_sort(longer, {}, [](std::string_view needle) { return needle.size(); });
    const std::size_t count = indexed_count(longer);
    indexed.insert(indexed.end(), longer.begin(),
                   longer.begin() + static_cast<std::ptrdiff_t>(count));
    streamed.assign(longer.begin() + static_cast<std::ptrdiff_t>(count), longer.end());
  }
};

SecretMatcher::SecretMatcher(std::span<const std::string> keys, std::span<const std::string> values,
                             std::span<const std::string> logins)
    : SecretMatcher(Usable{}, sorted_distinct(usable(keys)), usable(values), logins) {}

SecretMatcher::SecretMatcher(Usable, const std::vector<std::string_view>& keys,
                             const std::vector<std::string_view>& values,
                             std::span<const std::string> logins)
    : SecretMatcher(Usable{}, keys, Needles(keys, values, logins)) {}

SecretMatcher::SecretMatcher(Usable, const std::vector<std::string_view>& keys,
                             const Needles& needles)
    : windows_(needles.indexed), streamed_(needles.streamed.begin(), needles.streamed.end()) {
  if (!needles.shorter.empty()) whole_.emplace(std::span<const std::string_view>(needles.shorter));
  if (!keys.empty()) {
    ends_ = std::make_unique<const KeyEnds>(std::vector<std::string>(keys.begin(), keys.end()));
  }
  matchers_built.fetch_add(1, std::memory_order_relaxed);
}

SecretMatcher::SecretMatcher(std::shared_ptr<const SecretMatcher> earlier,
                             std::span<const std::string> keys, std::span<const std::string> values,
                             std::span<const std::string> logins)
    : SecretMatcher(keys, values, logins) {
  earlier_ = std::move(earlier);
}

SecretMatcher::~SecretMatcher() = default;

std::vector<SecretRun> SecretMatcher::runs(std::span<const std::string_view> texts,
                                           std::size_t& work, std::size_t streamed_texts) const {
  std::vector<SecretRun> found =
      earlier_ ? earlier_->runs(texts, work, streamed_texts) : std::vector<SecretRun>{};
  if (!windows_.empty()) {
    for (std::size_t text = 0; text < texts.size(); ++text) {
      for (SecretRun run : windows_.runs(texts[text], work)) {
        run.text = text;
        found.push_back(run);
      }
    }
  }
  if (!streamed_.empty()) {
    texts = texts.first(std::min(streamed_texts, texts.size()));
    SecretRuns finder(texts);
    for (const std::string_view text : texts) work += text.size();
    for (const std::string& secret : streamed_) {
      finder.find(secret);
      work += secret.size();
    }
    const std::vector<SecretRun> more = finder.runs();
    found.insert(found.end(), more.begin(), more.end());
  }
  return found;
}

bool SecretMatcher::key_with_ends(std::string_view head, std::string_view tail) const {
  return (ends_ != nullptr && ends_->any(head, tail)) ||
         (earlier_ != nullptr && earlier_->key_with_ends(head, tail));
}

std::size_t secret_matchers_built() {
  return matchers_built.load(std::memory_order_relaxed);
}

}  // namespace qo
