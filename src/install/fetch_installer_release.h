#pragma once

// fetch_installer_release: which installer to download for Node.js, CC Switch or the Codex
// desktop app. The two command-line tools are installed by npm and refused here.

#include <string_view>

#include "config/app_config.h"
#include "core/platform_kind.h"
#include "core/result.h"
#include "core/runtime.h"
#include "install/context.h"
#include "install/installer_release.h"

namespace qo::install {

// Probes the mirrors first (for every target), then looks the target's release up over HTTPS
// only. Nothing is kept between calls.
Task<Result<InstallerRelease>> fetch_installer_release(InstallContext ctx, InstallTarget target);

// The Codex desktop app's package from the settings; no request.
Result<InstallerRelease> codex_app_release(const config::CodexAppSpec& settings, Platform platform,
                                           std::string_view arch);

}  // namespace qo::install
