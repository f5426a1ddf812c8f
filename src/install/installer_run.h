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
#include "install/context.h"
#include "install/download_ledger.h"
#include "install/install_plan.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/opener.h"

namespace qo::install {

// The canonical path (as text) of the file `path` names in `files`, when it is a complete download
// lying directly in `downloads`; else InvalidInput "path is outside the app downloads directory".
Result<std::string> resolve_downloaded_file(const platform::Files& files,
                                            const std::filesystem::path& downloads,
                                            std::string_view path);

// The plan that runs the installer `path` for `target`, its command shown by `mask`, or Unsupported
// "no installer command for {target} / Windows / .{extension}".
Result<InstallPlan> installer_run_plan(InstallTarget target, std::string_view path,
                                       const SecretMask& mask);

// What a downloaded file is checked against before it is planned or opened.
struct DownloadedFiles {
  const platform::KnownFolders& folders;
  // The downloads of this run: their digests, and whether each was verified.
  const DownloadLedger& ledger;
  // Where a file is read to compare its digest.
  const platform::Files& files;
};

// InvalidInput "downloaded file changed since it was downloaded" when `resolved` (a result of
// `resolve_downloaded_file`) is a download of this run whose content is no longer the one its
// digest was taken of.
Status check_unchanged_download(const std::string& resolved, const DownloadedFiles& downloads);

// The run plan of a downloaded installer of this run's downloads, for the user to confirm, its
// command shown by the context's mask.
Result<InstallPlan> plan_installer_run(const InstallContext& ctx, InstallTarget target,
                                       std::string_view path);

// Hands a downloaded file to the system's default handler, which runs an installer: only an
// unchanged download whose digest was verified, or one the user accepted unverified
// (`accept_unverified`), else InvalidInput "downloaded file is not verified".
Status open_downloaded_file(const DownloadedFiles& downloads, platform::Opener& opener,
                            std::string_view path, bool accept_unverified = false);

// The PowerShell single-quoted literal of `text`: every single quote PowerShell knows (' and
// U+2018 to U+201B) doubled.
std::string powershell_single_quoted(std::string_view text);

}  // namespace qo::install
