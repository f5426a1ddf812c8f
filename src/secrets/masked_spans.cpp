#include "secrets/masked_spans.h"

namespace qo {

std::string masked_at(std::string_view text, std::span<const TextSpan> spans) {
  constexpr std::string_view kMasked = "[REDACTED]";
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (const TextSpan& span : spans) {
    out.append(text, from, span.begin - from);
    out.append(kMasked);
    from = span.end;
  }
  out.append(text, from);
  return out;
}

}  // namespace qo
