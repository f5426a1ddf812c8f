#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace qo::config {

// The folder a configured path names: `expand_home`, except that a text beginning with "~" names
// no folder when the home is unknown, rather than a folder called "~" under the working folder.
std::optional<std::filesystem::path> configured_folder(
    std::string_view text, const std::optional<std::filesystem::path>& home);

}  // namespace qo::config
