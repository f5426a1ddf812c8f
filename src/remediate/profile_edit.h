#pragma once

// The one edit the clean-up makes to a PowerShell profile: a line that sets a conflicting
// variable is commented out, with a backup first and the file replaced in one step in the
// encoding and with the line ends it had.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace qo::remediate {

// The prefix put in front of a profile line that the clean-up disables.
inline constexpr std::string_view kRemovedLinePrefix = "# removed by Quorvalent Onboarding: ";

enum class RcLineEdit {
  CommentedOut,    // the line was commented out (after a backup)
  AlreadyRemoved,  // an earlier item of the same run commented out this very line
  Changed,         // the line no longer holds the text the user confirmed
};

// Comments out the profile line that `location` ("{path}:{line}", the path "~/"-relative or
// whole) names by putting `kRemovedLinePrefix` in front of it, keeping its line end and every other
// byte of the file. When `expected_line` is given the line must still read exactly so. The file is
// backed up first, named by `clock`'s calendar time (the backup's path is appended to `backups`)
// and then replaced in one step, in the encoding it had.
Result<RcLineEdit> comment_out_rc_line(platform::Files& files, const platform::Clock& clock,
                                       std::string_view location,
                                       const std::optional<std::filesystem::path>& home,
                                       std::vector<std::string>& backups,
                                       const std::optional<std::string>& expected_line);

}  // namespace qo::remediate
