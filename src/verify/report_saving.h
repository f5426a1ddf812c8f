#pragma once

// Saving the diagnostic report where the user chose: a ".md" file, never inside a tool's
// configuration folder or CC Switch's data folder, with secrets masked once more.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_config.h"
#include "core/result.h"
#include "core/runtime.h"
#include "platform/files.h"
#include "verify/context.h"

namespace qo::verify {

// Writes `markdown`, masked, to `path` as given. Refused (`InvalidInput`) before anything is
// written when the name does not end in ".md" or the place lies in or under a protected folder;
// the folder that is finally written in is checked again as it really is once opened, and a final
// link or anything but a regular file is refused (`Io`). The file is replaced in one step where
// the folder allows it, else written in place (created when missing, truncated when present).
// Missing folders are not created.
Task<Status> save_diagnostic_report(VerifyContext ctx, std::string path, std::string markdown);

// The path with "." and ".." resolved by its text, then its deepest existing part replaced by
// that part's real path (links followed). Reads `files`, never writes.
std::filesystem::path normalize_path(const platform::Files& files, std::string_view text);

// The folders a report must not be saved in, as configured: every tool's `configDir` and CC
// Switch's `dataDir` that is not blank, "~" expanded. A "~" folder without a known home names no
// folder and is left out.
std::vector<std::filesystem::path> protected_folders(
    const config::AppConfig& config, const std::optional<std::filesystem::path>& home);

}  // namespace qo::verify
