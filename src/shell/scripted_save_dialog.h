#pragma once

// For the end-to-end tests only: a file stands in for the user at every save dialog.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/files.h"

namespace qo::shell {

// The answer the file gives a save dialog, read anew at each request: its first line (a path,
// answered unchanged), or a cancel when the file is missing, unreadable or its first line empty.
std::optional<std::string> scripted_save_answer(const platform::Files& files,
                                                const std::filesystem::path& file);

}  // namespace qo::shell
