#pragma once

// The refusals the host's operations share: a system error number, a path the system would read
// only in part, and a name that is no regular file.

#include <filesystem>

#include "core/app_error.h"

namespace qo::platform {

// The system's error number as `Io`; 0 (the system set none) stands for EIO.
AppError errno_error(int err);

// A path that holds a NUL: the system reads a path only up to a NUL, so it would reach another
// file than the one named. The host's file operations refuse such a path with
// `nul_in_path_error` (`Io`) before the system sees it.
bool holds_nul(const std::filesystem::path& path);
AppError nul_in_path_error();

// The refusal of a path that is no regular file (a FIFO, device or socket) where only a regular
// file is read or replaced.
AppError not_regular_file_error();

}  // namespace qo::platform
