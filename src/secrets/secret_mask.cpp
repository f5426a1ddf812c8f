#include "secrets/secret_mask.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "core/ascii.h"
#include "core/string_escape.h"
#include "core/text.h"
#include "core/toml_string.h"
#include "secrets/needle_set.h"
#include "secrets/secret_runs.h"

namespace qo {
namespace {

constexpr std::string_view kRedacted = "[REDACTED]";
constexpr std::size_t kMinKeyChars = 4;

// ----- the forms a text carries a key in ------------------------------------------------------

// A text as one encoding reads it: the decoded bytes and, for each, where in the source the unit
// it was decoded from begins. The units (a byte, an escape) follow each other without a gap and
// each gives at least one byte, so a unit ends where the next decoded byte's unit begins.
class DecodedView {
 public:
  explicit DecodedView(std::size_t source_size) : source_size_(source_size) {
    bytes_.reserve(source_size);
    begins_.reserve(source_size);
  }

  void put(std::string_view decoded, std::size_t begin) {
    bytes_ += decoded;
    begins_.insert(begins_.end(), decoded.size(), begin);
  }
  void put(char decoded, std::size_t begin) {
    bytes_ += decoded;
    begins_.push_back(begin);
  }

  const std::string& bytes() const { return bytes_; }
  std::size_t source_begin(std::size_t decoded) const { return begins_[decoded]; }
  // Where the unit of a decoded byte ends in the source.
  std::size_t source_end(std::size_t decoded) const {
    std::size_t next = decoded + 1;
    while (next < begins_.size() && begins_[next] == begins_[decoded]) ++next;
    return next < begins_.size() ? begins_[next] : source_size_;
  }

 private:
  std::size_t source_size_;
  std::string bytes_;
  std::vector<std::size_t> begins_;
};

// The escapes read, and a backslash that ends a line of a TOML multi-line string dropped with the
// blanks and line ends after it, as the TOML reader joins the lines: what is dropped belongs to
// the unit of the byte after it.
DecodedView unescaped_view(std::string_view text) {
  DecodedView view(text.size());
  constexpr std::size_t kNone = std::string_view::npos;
  std::size_t joined_from = kNone;  // where the lines joined before this byte begin
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t unit = joined_from == kNone ? i : joined_from;
    if (text[i] == '\\') {
      if (const std::size_t joined = toml_line_continuation_length(text, i)) {
        joined_from = unit;
        i += joined;
        continue;
      }
      if (const std::optional<Escape> escape = read_escape(text, i)) {
        view.put(escape->decoded, unit);
        joined_from = kNone;
        i += escape->length;
        continue;
      }
    }
    view.put(text[i], unit);
    joined_from = kNone;
    ++i;
  }
  return view;
}

enum class Plus { AsIs, Space };

// "%" and two hex digits as their byte; in a form, "+" as a blank too.
DecodedView percent_decoded_view(std::string_view text, Plus plus) {
  DecodedView view(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '%') {
      if (const auto byte = hex_number(text, i + 1, 2)) {
        view.put(static_cast<char>(*byte), i);
        i += 3;
        continue;
      }
    }
    view.put(plus == Plus::Space && text[i] == '+' ? ' ' : text[i], i);
    ++i;
  }
  return view;
}

// ----- replacing ------------------------------------------------------------------------------

// Where each byte of a text went in its masked copy: [begin, end) is the byte itself, or the
// whole "[REDACTED]" that took its place.
struct Placement {
  std::vector<std::size_t> begin;
  std::vector<std::size_t> end;
};

// The source bytes to be replaced, as counts of the matches over each byte.
class Cover {
 public:
  explicit Cover(std::size_t size) : change_(size + 1, 0) {}

  void add(std::size_t begin, std::size_t end) {
    ++change_[begin];
    --change_[end];
    touched_ = true;
  }
  bool any() const { return touched_; }

  // Each run of covered bytes becomes one "[REDACTED]". Only the bytes before `end` are written, a
  // run that begins before it whole; `placed`, when given, learns where each byte went.
  std::string apply(std::string_view text, std::size_t end = std::string_view::npos,
                    Placement* placed = nullptr) const {
    end = std::min(end, text.size());
    std::string out;
    out.reserve(end);
    if (placed != nullptr) {
      placed->begin.resize(end);
      placed->end.resize(end);
    }
    int32_t depth = 0;
    std::size_t run_begin = 0;
    for (std::size_t i = 0; i < end; ++i) {
      const bool inside = depth > 0;
      depth += change_[i];
      if (depth > 0) {
        if (!inside) {
          run_begin = out.size();
          out += kRedacted;
        }
        if (placed != nullptr) {
          placed->begin[i] = run_begin;
          placed->end[i] = run_begin + kRedacted.size();
        }
      } else {
        if (placed != nullptr) {
          placed->begin[i] = out.size();
          placed->end[i] = out.size() + 1;
        }
        out += text[i];
      }
    }
    return out;
  }

 private:
  std::vector<int32_t> change_;
  bool touched_ = false;
};

// The source bytes to be replaced, as the spans found, for a text in which few are: its runs are
// worked out once all are found.
class SpanCover {
 public:
  void add(std::size_t begin, std::size_t end) { spans_.push_back({begin, end}); }

  // The runs of covered bytes, in order: spans that overlap or touch make one.
  std::vector<TextSpan> runs() && {
    std::ranges::sort(spans_,
                      [](const TextSpan& a, const TextSpan& b) { return a.begin < b.begin; });
    std::vector<TextSpan> runs;
    for (const TextSpan& span : spans_) {
      if (!runs.empty() && span.begin <= runs.back().end) {
        runs.back().end = std::max(runs.back().end, span.end);
      } else {
        runs.push_back(span);
      }
    }
    return runs;
  }

 private:
  std::vector<TextSpan> spans_;
};

// Covers each span of the text a needle stands in, in one reading of it or another.
template <typename Covering>
void cover_needles(const NeedleSet& needles, std::string_view text, Covering& cover) {
  needles.scan(text, [&](std::size_t end, std::size_t length) { cover.add(end - length, end); });
}

template <typename Covering>
void cover_needles(const NeedleSet& needles, const DecodedView& view, Covering& cover) {
  needles.scan(view.bytes(), [&](std::size_t end, std::size_t length) {
    cover.add(view.source_begin(end - length), view.source_end(end - 1));
  });
}

// ----- masked forms ---------------------------------------------------------------------------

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

bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
         c == '-' || c == '_';
}

// The distinct tokens such as "sk-ab****wxyz": a non-empty beginning of a key, asterisks, an
// ending of the same key, the two parts together at least 4 bytes long.
std::vector<std::string> masked_forms(std::string_view text, const KeyEnds& ends) {
  std::set<std::string> forms;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_token_char(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && is_token_char(text[end])) ++end;
    const std::string_view token = text.substr(i, end - i);
    i = end;
    const std::size_t first = token.find('*');
    if (first == std::string_view::npos || first == 0) continue;
    const std::string_view head = token.substr(0, first);
    const std::string_view tail = token.substr(token.rfind('*') + 1);
    if (head.size() + tail.size() >= 4 && ends.any(head, tail)) forms.emplace(token);
  }
  return {forms.begin(), forms.end()};
}

// The keys trimmed, without those too short to mask, sorted and without repeats.
std::vector<std::string> usable_keys(std::span<const std::string> keys) {
  std::vector<std::string> usable;
  for (const std::string& key : keys) {
    const std::string_view trimmed = text::trim(key);
    if (text::has_at_least_chars(trimmed, kMinKeyChars)) usable.emplace_back(trimmed);
  }
  std::sort(usable.begin(), usable.end());
  usable.erase(std::unique(usable.begin(), usable.end()), usable.end());
  return usable;
}

// The keys matched whole: those of fewer than `kSecretRunChars` characters; a longer one is found
// by its runs, itself among them. A key longer than the text stands in none of its forms: no
// decoding makes a text longer.
std::vector<std::string> whole_matched_keys(std::string_view text,
                                            const std::vector<std::string>& keys) {
  std::vector<std::string> shorter;
  for (const std::string& key : keys) {
    if (key.size() <= text.size() && !text::has_at_least_chars(key, kSecretRunChars)) {
      shorter.push_back(key);
    }
  }
  return shorter;
}

std::vector<std::string_view> keys_with_runs(const std::vector<std::string>& keys) {
  std::vector<std::string_view> longer;
  for (const std::string& key : keys) {
    if (text::has_at_least_chars(key, kSecretRunChars)) longer.push_back(key);
  }
  return longer;
}

using SourceSpan = TextSpan;

// A text as it is and as each encoding that may carry a key reads it: escaped in a JSON or TOML
// string, percent-encoded, form-encoded. An encoding is read only when the text holds its sign;
// without a "+" the form reading is the percent reading again.
class Readings {
 public:
  explicit Readings(std::string_view text) : text_(text) {
    if (text.find('\\') != std::string_view::npos) decoded_.push_back(unescaped_view(text));
    if (text.find('%') != std::string_view::npos) {
      decoded_.push_back(percent_decoded_view(text, Plus::AsIs));
    }
    if (text.find('+') != std::string_view::npos) {
      decoded_.push_back(percent_decoded_view(text, Plus::Space));
    }
  }

  template <typename Covering>
  void find_whole(const NeedleSet& needles, Covering& cover) const {
    cover_needles(needles, text_, cover);
    for (const DecodedView& view : decoded_) cover_needles(needles, view, cover);
  }

  // The spans of the text that hold, in one reading or another, a run of one of the keys.
  std::vector<SourceSpan> runs_of(std::span<const std::string_view> keys) const {
    std::vector<std::string_view> texts{text_};
    for (const DecodedView& view : decoded_) texts.emplace_back(view.bytes());
    SecretRuns finder(texts);
    for (std::string_view key : keys) finder.find(key);
    std::vector<SourceSpan> spans;
    for (const SecretRun& run : finder.runs()) {
      if (run.text == 0) {
        spans.push_back({run.begin, run.end});
      } else {
        const DecodedView& view = decoded_[run.text - 1];
        spans.push_back({view.source_begin(run.begin), view.source_end(run.end - 1)});
      }
    }
    return spans;
  }

 private:
  std::string_view text_;
  std::vector<DecodedView> decoded_;
};

// The keys masked in the first `keep` bytes of the text, in two rounds. First each key matched
// whole, in every reading. Then, in what that left, the runs of the longer keys (found in the text
// as it came, so a shorter key inside a longer one breaks no run) and, when asked, the masked
// forms of the keys: a masked form is looked for where no key stood, and its beginning may be a
// run of the key.
std::string mask_secrets(std::string_view text, std::size_t keep, std::span<const std::string> keys,
                         MaskedForms forms_too) {
  keep = std::min(keep, text.size());
  std::vector<std::string> usable = usable_keys(keys);
  if (usable.empty()) return std::string(text.substr(0, keep));
  const Readings readings(text);

  Cover whole(0);
  if (const std::vector<std::string> shorter = whole_matched_keys(text, usable); !shorter.empty()) {
    whole = Cover(text.size());
    readings.find_whole(NeedleSet(shorter), whole);
  }
  const std::vector<std::string_view> longer = keys_with_runs(usable);
  const std::vector<SourceSpan> runs =
      longer.empty() ? std::vector<SourceSpan>{} : readings.runs_of(longer);

  Placement placed;
  std::string out = whole.any() ? whole.apply(text, text.size(), &placed) : std::string(text);
  // Where the bytes [begin, end) of the text are in `out`.
  const auto place = [&](std::size_t begin, std::size_t end) -> SourceSpan {
    if (!whole.any()) return {begin, end};
    return {placed.begin[begin], placed.end[end - 1]};
  };
  const std::size_t out_end = keep == text.size() ? out.size() : keep == 0 ? 0 : place(0, keep).end;

  Cover second(out.size());
  for (const SourceSpan& run : runs) {
    const SourceSpan there = place(run.begin, run.end);
    second.add(there.begin, there.end);
  }
  if (forms_too == MaskedForms::Replace && out.find('*') != std::string::npos) {
    const std::vector<std::string> forms = masked_forms(out, KeyEnds(std::move(usable)));
    if (!forms.empty()) cover_needles(NeedleSet(forms), out, second);
  }
  if (!second.any()) {
    out.resize(out_end);
    return out;
  }
  return second.apply(out, out_end);
}

}  // namespace

std::string mask_secrets_in_text(std::string_view text, std::span<const std::string> keys,
                                 MaskedForms forms_too) {
  return mask_secrets(text, text.size(), keys, forms_too);
}

std::vector<TextSpan> secret_spans_in_text(std::string_view text,
                                           std::span<const std::string> keys) {
  const std::vector<std::string> usable = usable_keys(keys);
  if (usable.empty()) return {};
  const Readings readings(text);
  SpanCover cover;
  if (const std::vector<std::string> shorter = whole_matched_keys(text, usable); !shorter.empty()) {
    readings.find_whole(NeedleSet(shorter), cover);
  }
  if (const std::vector<std::string_view> longer = keys_with_runs(usable); !longer.empty()) {
    for (const SourceSpan& run : readings.runs_of(longer)) cover.add(run.begin, run.end);
  }
  return std::move(cover).runs();
}

std::string mask_secret_in_text(std::string_view text, std::string_view key) {
  const std::string keys[] = {std::string(key)};
  return mask_secrets(text, text.size(), keys, MaskedForms::Replace);
}

std::string mask_secret_in_head(std::string_view text, std::size_t keep, std::string_view key) {
  const std::string keys[] = {std::string(key)};
  return mask_secrets(text, keep, keys, MaskedForms::Replace);
}

}  // namespace qo
