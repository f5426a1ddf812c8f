#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checks/context.h"
#include "config/app_config.h"
#include "machine/env_snapshot.h"
#include "platform/registry.h"

namespace qo::checks {

// Where CC Switch was found.
struct CcSwitchInstall {
  std::optional<std::string> version;
  std::optional<std::string> path;
  std::string source;  // "registry" or "local_app_data"
};

// The uninstall lists searched, in order, under each hive.
inline constexpr std::string_view kUninstallKeys[] = {
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
    "Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
};

// The first installed-program entry whose display name, lowered, contains "cc switch",
// "cc-switch", "ccswitch" or "cc_switch". Unreadable keys and values are skipped.
std::optional<CcSwitchInstall> scan_uninstall_entries(const platform::RegistryReader& registry,
                                                      platform::RegistryRoot root);

// `install` CC Switch, then `open_url` to the intranet mirror or the download page when one is set.
std::vector<FixAction> cc_switch_fixes(const config::CcSwitchSpec& spec);

// The installed-program lists of both hives, then the per-user program folders, then the data
// folder.
CheckOutcome check_cc_switch(const CheckContext& ctx);

}  // namespace qo::checks
