#include "verify/extract_version.h"

#include <re2/re2.h>

namespace qo::verify {
namespace {

// "\d" spelled "\p{Nd}": this engine's "\d" knows only ASCII digits.
constexpr std::string_view kVersionPattern =
    R"((?:^|[^0-9A-Za-z.])[vV]?(\p{Nd}+\.\p{Nd}+(?:\.\p{Nd}+)?(?:[-+][0-9A-Za-z.+\-]+)?))";

const RE2& version_pattern() {
  // Compiled by the first caller; concurrent first callers wait for it.
  static const RE2 pattern = [] {
    RE2::Options options;
    options.set_log_errors(false);
    return RE2(re2::StringPiece(kVersionPattern.data(), kVersionPattern.size()), options);
  }();
  return pattern;
}

}  // namespace

std::optional<std::string> extract_version(std::string_view text) {
  const RE2& pattern = version_pattern();
  if (!pattern.ok()) return std::nullopt;
  std::string version;
  if (!RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), pattern, &version)) {
    return std::nullopt;
  }
  return version;
}

}  // namespace qo::verify
