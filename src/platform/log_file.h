#pragma once

#include <filesystem>

#include "core/logging.h"
#include "core/result.h"

namespace qo::platform {

// Opens a log file for appending (with `LogFileStart::Fresh`, emptied first), created when missing
// (with the user's default mode), without waiting and never through a link: a FIFO without a
// reader cannot hold the program at start, and a link cannot point the log into a device or at a
// file that it would create. Only a regular file is taken; a link or anything but a regular file
// in its place is refused (`Io`, the text saying what is there) and left as it is. A write past
// the process's file-size limit fails instead of ending the program.
Result<log::OpenedLogFile> open_log_file(const std::filesystem::path& file,
                                         log::LogFileStart start);

}  // namespace qo::platform
