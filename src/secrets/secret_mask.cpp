#include "secrets/secret_mask.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "secrets/needle_set.h"
#include "secrets/text_readings.h"

namespace qo {
namespace {

constexpr std::string_view kRedacted = "[REDACTED]";

// ----- replacing ------------------------------------------------------------------------------

// Where some bytes of a text went in its masked copy: [begin, end) is the byte itself, or the
// whole "[REDACTED]" that took its place. Only the bytes asked for are placed: a table of every
// byte of a text of megabytes costs more than the masking.
struct Placement {
  // The bytes asked for, sorted, without repeats.
  std::vector<std::size_t> asked;
  std::vector<std::size_t> begin;
  std::vector<std::size_t> end;

  std::size_t index(std::size_t byte) const {
    return static_cast<std::size_t>(std::ranges::lower_bound(asked, byte) - asked.begin());
  }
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
    std::size_t next_asked = 0;
    if (placed != nullptr) {
      placed->begin.resize(placed->asked.size());
      placed->end.resize(placed->asked.size());
    }
    const auto place = [&](std::size_t i, std::size_t begin, std::size_t length) {
      for (; next_asked < placed->asked.size() && placed->asked[next_asked] == i; ++next_asked) {
        placed->begin[next_asked] = begin;
        placed->end[next_asked] = begin + length;
      }
    };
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
        if (placed != nullptr) place(i, run_begin, kRedacted.size());
      } else {
        if (placed != nullptr) place(i, out.size(), 1);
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

// ----- masked forms ---------------------------------------------------------------------------

bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
         c == '-' || c == '_';
}

// The distinct tokens such as "sk-ab****wxyz": a non-empty beginning of a key, asterisks, an
// ending of the same key, the two parts together at least 4 bytes long.
std::vector<std::string> masked_forms(std::string_view text,
                                      std::span<const SecretMatcher* const> matchers) {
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
    if (head.size() + tail.size() < 4) continue;
    for (const SecretMatcher* matcher : matchers) {
      if (matcher->key_with_ends(head, tail)) {
        forms.emplace(token);
        break;
      }
    }
  }
  return {forms.begin(), forms.end()};
}

// The matchers that hold anything.
std::vector<const SecretMatcher*> active(std::span<const SecretMatcher* const> matchers) {
  std::vector<const SecretMatcher*> kept;
  for (const SecretMatcher* matcher : matchers) {
    if (matcher != nullptr && !matcher->empty()) kept.push_back(matcher);
  }
  return kept;
}

// `mask_by_value`, adding its work to `work`.
std::string mask_counted(std::string_view text, std::span<const SecretMatcher* const> matchers,
                         std::span<const TextSpan> more, std::size_t keep, std::size_t& work) {
  keep = std::min(keep, text.size());
  const std::vector<const SecretMatcher*> used = active(matchers);
  if (used.empty() && more.empty()) return std::string(text.substr(0, keep));
  const Readings readings(text, work);

  Cover whole(text.size());
  for (const TextSpan& span : more) whole.add(span.begin, span.end);
  std::vector<TextSpan> runs;
  for (const SecretMatcher* matcher : used) {
    readings.find_whole(*matcher, whole, work);
    readings.find_runs(*matcher, runs, work);
  }

  // The bytes whose places are asked for below: the ends of the runs, and the last byte kept.
  Placement placed;
  if (whole.any()) {
    for (const TextSpan& run : runs) {
      placed.asked.push_back(run.begin);
      placed.asked.push_back(run.end - 1);
    }
    if (keep != 0 && keep != text.size()) placed.asked.push_back(keep - 1);
    std::ranges::sort(placed.asked);
    placed.asked.erase(std::unique(placed.asked.begin(), placed.asked.end()), placed.asked.end());
  }
  std::string out = whole.any() ? whole.apply(text, text.size(), &placed) : std::string(text);
  // Where the bytes [begin, end) of the text are in `out`.
  const auto place = [&](std::size_t begin, std::size_t end) -> TextSpan {
    if (!whole.any()) return {begin, end};
    return {placed.begin[placed.index(begin)], placed.end[placed.index(end - 1)]};
  };
  const std::size_t out_end = keep == text.size() ? out.size() : keep == 0 ? 0 : place(0, keep).end;

  Cover second(out.size());
  for (const TextSpan& run : runs) {
    const TextSpan there = place(run.begin, run.end);
    second.add(there.begin, there.end);
  }
  const bool keys = std::ranges::any_of(used, &SecretMatcher::has_keys);
  if (keys && out.find('*') != std::string::npos) {
    const std::vector<std::string> forms = masked_forms(out, used);
    work += out.size();
    if (!forms.empty()) {
      NeedleSet(forms).scan(
          out, [&](std::size_t end, std::size_t length) { second.add(end - length, end); }, work);
    }
  }
  work += out.size();
  if (!second.any()) {
    out.resize(out_end);
    return out;
  }
  return second.apply(out, out_end);
}

}  // namespace

std::string mask_by_value(std::string_view text, std::span<const SecretMatcher* const> matchers,
                          std::span<const TextSpan> more, std::size_t keep) {
  std::size_t work = 0;
  return mask_counted(text, matchers, more, keep, work);
}

std::size_t mask_work(std::string_view text, std::span<const SecretMatcher* const> matchers) {
  std::size_t work = 0;
  (void)mask_counted(text, matchers, {}, text.size(), work);
  return work;
}

std::vector<TextSpan> secret_spans(std::string_view text,
                                   std::span<const SecretMatcher* const> matchers) {
  const std::vector<const SecretMatcher*> used = active(matchers);
  if (used.empty()) return {};
  std::size_t work = 0;
  const Readings readings(text, work);
  SpanCover cover;
  std::vector<TextSpan> runs;
  for (const SecretMatcher* matcher : used) {
    readings.find_whole(*matcher, cover, work);
    readings.find_runs(*matcher, runs, work);
  }
  for (const TextSpan& run : runs) cover.add(run.begin, run.end);
  return std::move(cover).runs();
}

namespace {

std::string mask_one_key(std::string_view text, std::size_t keep, std::string_view key) {
  const std::string keys[] = {std::string(key)};
  const SecretMatcher matcher(keys, {});
  const SecretMatcher* matchers[] = {&matcher};
  return mask_by_value(text, matchers, {}, keep);
}

}  // namespace

std::string mask_secret_in_text(std::string_view text, std::string_view key) {
  return mask_one_key(text, text.size(), key);
}

std::string mask_secrets_in_text(std::string_view text, std::span<const std::string> keys,
                                 MaskedForms forms_too) {
  const bool forms = forms_too == MaskedForms::Replace;
  const SecretMatcher matcher(forms ? keys : std::span<const std::string>(),
                              forms ? std::span<const std::string>() : keys);
  const SecretMatcher* matchers[] = {&matcher};
  return mask_by_value(text, matchers);
}

std::vector<TextSpan> secret_spans_in_text(std::string_view text,
                                           std::span<const std::string> keys) {
  const SecretMatcher matcher({}, keys);
  const SecretMatcher* matchers[] = {&matcher};
  return secret_spans(text, matchers);
}

}  // namespace qo
