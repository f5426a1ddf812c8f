#pragma once

#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace qo::remediate {

// Replaces the content of an existing file as one step: the bytes go to a new file beside it
// (same folder, so the rename cannot cross file systems), which takes the old file's permissions
// and is then renamed over it. A reader sees the old content or the new, never half of it, and a
// failure leaves the file as it was. A link is followed, so the file it names is replaced and the
// link stays.
Status replace_file_contents(const std::filesystem::path& file, std::string_view bytes);

}  // namespace qo::remediate
