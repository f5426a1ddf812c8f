/*
 * Merges ordered lists of half-open byte ranges, then rebuilds the text in one forward pass,
 * copying the gaps between them.
 */
#include "secrets/masked_spans.h"

#include <algorithm>
#include <iterator>

namespace qo {

std::string masked_at(std::string_view text, std::span<const TextSpan> spans) {
  constexpr std::string_view kMasked = "[REDACTED]";
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (const TextSpan& span : spans) {
    // The length is unsigned: a span beginning before `from` would wrap it and copy the rest of
    // the text unmasked.
    out.append(text, from, span.begin - from);
    out.append(kMasked);
    from = span.end;
  }
  out.append(text, from);
  return out;
}

std::vector<TextSpan> joined_spans(std::span<const TextSpan> a, std::span<const TextSpan> b) {
  std::vector<TextSpan> all;
  all.reserve(a.size() + b.size());
  std::merge(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(all),
             [](const TextSpan& x, const TextSpan& y) { return x.begin < y.begin; });
  std::vector<TextSpan> joined;
  for (const TextSpan& span : all) {
    // [2,6) and [4,9) become [2,9); [2,4) and [4,6) only touch, so they stay two.
    if (!joined.empty() && span.begin < joined.back().end) {
      joined.back().end = std::max(joined.back().end, span.end);
    } else {
      joined.push_back(span);
    }
  }
  return joined;
}

}  // namespace qo
