#pragma once

// Running or opening a downloaded installer. Only files lying directly in the downloads folder
// are accepted. A Node.js MSI package runs through the Windows Installer, a Codex desktop app
// package through PowerShell's app-package installation; other installers are handed to the
// system to open.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/install_target.h"
#include "core/result.h"
#include "install/install_plan.h"
#include "platform/known_folders.h"
#include "platform/opener.h"

namespace qo::install {

// The canonical path (as text) of the file `path` names, when it is a complete download lying
// directly in `downloads`; else InvalidInput "path is outside the app downloads directory".
Result<std::string> resolve_downloaded_file(const std::filesystem::path& downloads,
                                            std::string_view path);

// The plan that runs the installer `path` for `target`, or Unsupported "no installer command for
// {target} / Windows / .{extension}".
Result<InstallPlan> installer_run_plan(InstallTarget target, std::string_view path);

// The run plan of a downloaded installer, for the user to confirm.
Result<InstallPlan> plan_installer_run(const platform::KnownFolders& folders, InstallTarget target,
                                       std::string_view path);

// Hands a downloaded file to the system's default handler.
Status open_downloaded_file(const platform::KnownFolders& folders, platform::Opener& opener,
                            std::string_view path);

// The PowerShell single-quoted literal of `text`: every single quote PowerShell knows (' and
// U+2018 to U+201B) doubled.
std::string powershell_single_quoted(std::string_view text);

}  // namespace qo::install
