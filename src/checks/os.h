#pragma once

#include "checks/context.h"
#include "machine/env_snapshot.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/registry.h"

namespace qo::checks {

// The key whose values tell the system's version and build.
inline constexpr std::string_view kCurrentVersionKey =
    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// The facts about the operating system: version ("{major}.{minor}.{build}" from the CurrentVersion
// values, "Unknown" when they cannot be read), build ("CurrentBuildNumber"), the build's
// architecture, the command shell named by ComSpec, the home folder and whether the program runs
// with administrator rights. Never fails.
OsInfo detect_os_info(const platform::RegistryReader& registry,
                      const platform::KnownFolders& folders, const platform::Files& files,
                      const platform::Environment& env);

// Compares the build with the settings' minimum Windows build.
CheckOutcome check_os(const CheckContext& ctx);

}  // namespace qo::checks
