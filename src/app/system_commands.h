#pragma once

// The commands the page uses outside any wizard step: who and where the application is, the
// settings in force, and opening a web link or one of two fixed system pages.

#include <string>
#include <string_view>

#include "app/app_state.h"
#include "config/settings.h"
#include "core/fix_action.h"
#include "core/json_record.h"
#include "core/result.h"
#include "platform/registry.h"

namespace qo::app {

struct AppInfo {
  std::string name;
  std::string version;
  std::string platform;
  std::string arch;
  // "zh-CN", "en" or empty: the language the page starts in unless the user chose one.
  std::string localeHint;
  config::ConfigSource configSource = config::ConfigSource::Bundled;
  std::string logDir;
};
QO_RECORD(AppInfo, name, version, platform, arch, localeHint, configSource, logDir)

// The registry key (under HKCU) the installer writes its language choice to: "Software", the
// publisher and the product name, where the publisher is the identifier's second word.
std::string installer_key_path();

// The language the installer was run in (the value "Installer Language", a Windows language id),
// else the one of LANG, else of LC_ALL in `env`; empty when none tells.
std::string locale_hint(const platform::RegistryReader& registry, const platform::Environment& env);

// The installer's language id read as text: white space trimmed, an optional "+", digits only,
// 32 bits at most.
std::optional<std::uint32_t> parse_language_id(std::string_view text);

AppInfo get_app_info(AppState& state);
json::Value get_app_config(AppState& state);
// Hands an http(s) address, unchanged and as one argument, to the desktop's handler.
Status open_external(AppState& state, std::string url);
Status open_system_uri(AppState& state, SystemUriTarget uri);

// The URI each system page opens; the store page needs a plain letters-and-digits product id.
Result<std::string> system_uri(const config::AppConfig& config, SystemUriTarget target);

}  // namespace qo::app
