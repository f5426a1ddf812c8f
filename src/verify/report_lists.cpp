/*
 * Joins names into one line, with a visible placeholder for an empty list.
 */
#include "verify/report_lists.h"

#include <fmt/format.h>

namespace qo::verify {

std::string join_or_none(std::span<const std::string> texts) {
  return texts.empty() ? std::string("(none)") : fmt::format("{}", fmt::join(texts, ", "));
}

}  // namespace qo::verify
