#pragma once

#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace qo::platform {

// Replaces a file's content as one step: the bytes go to a new file beside it (same folder, so the
// rename cannot cross file systems), which is flushed to disk and then renamed over it. A reader
// sees the old content or the new, never half of it, and a failure leaves the file as it was.
// The replacement keeps the mode of the file it replaces, set before any content arrives (a new
// file is owner-only: its content may be secret). A link is followed, so the file it names is
// replaced and the link stays. A missing folder is created.
Status write_file_atomically(const std::filesystem::path& file, std::string_view bytes);

}  // namespace qo::platform
