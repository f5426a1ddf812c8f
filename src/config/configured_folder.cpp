/*
 * Resolves a configured path through expand_home, answering nullopt where "~" would otherwise come
 * back unexpanded.
 */
#include "config/configured_folder.h"

#include "config/app_config.h"

namespace qo::config {

std::optional<std::filesystem::path> configured_folder(
    std::string_view text, const std::optional<std::filesystem::path>& home) {
  if (text.starts_with('~') && !home) return std::nullopt;
  return expand_home(text, home);
}

}  // namespace qo::config
