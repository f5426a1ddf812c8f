#pragma once

// Which company settings the program works with: the base (the deploy-time file beside the program,
// else the preset compiled into it) with the user's override file laid over it key by key, and
// where the result came from. Loaded once at start-up; nothing reloads them.

#include <filesystem>
#include <optional>
#include <shared_mutex>
#include <string_view>

#include "config/app_config.h"
#include "core/json_record.h"
#include "core/result.h"
#include "platform/files.h"

namespace qo::config {

// Where the settings came from; the log names it by its identifier ("BundledWithOverride").
enum class ConfigSource { Bundled, BundledWithOverride, Fallback };
QO_ENUM(ConfigSource, (Bundled, "bundled"), (BundledWithOverride, "bundled_with_override"),
        (Fallback, "fallback"))

struct LoadedConfig {
  AppConfig config;
  ConfigSource source = ConfigSource::Bundled;
};

// The file name of the deploy-time settings and of the user override.
inline constexpr std::string_view kSettingsFileName = "app-config.json";

// <resource folder>/resources/app-config.json, the settings deployed beside the executable.
std::filesystem::path deploy_settings_path(const std::filesystem::path& resource_dir);
// <application configuration folder>/app-config.json, the user's override.
std::filesystem::path override_settings_path(const std::filesystem::path& config_dir);

// The largest settings file read: the shipped settings are about 4 KiB.
inline constexpr std::uint64_t kMaxSettingsFileBytes = 1024 * 1024;

// A JSON file's value; none when the path does not exist (or cannot even be inspected). A file
// that cannot be read, is no regular file (a folder, a FIFO, a device), is larger than
// `kMaxSettingsFileBytes` or is not UTF-8 is AppError::Io; bad JSON is AppError::Serde.
Result<std::optional<json::Value>> read_json_file(const platform::Files& files,
                                                  const std::filesystem::path& path);

// The top-level merge: every member of `override_doc` replaces the base member of its name whole,
// or is added, in time proportional to the members. A base that is not an object gives the
// override alone; an override that is not an object leaves the base as it is.
json::Value merge_settings(const json::Value& base, const json::Value& override_doc);

// Loads the settings from `resource_dir` (the executable's folder) and `config_dir` (the
// application configuration folder); either may be unknown. Logs each decision under
// quorvalent_onboarding_lib::config. Fails only when the base alone is not a valid AppConfig.
Result<LoadedConfig> load_settings(const platform::Files& files,
                                   const std::optional<std::filesystem::path>& resource_dir,
                                   const std::optional<std::filesystem::path>& config_dir);

// The loaded settings as the application state holds them. Nothing changes them after start-up;
// every command takes its own copy at its start.
class SettingsStore {
 public:
  explicit SettingsStore(LoadedConfig loaded) : loaded_(std::move(loaded)) {}

  // A copy of the settings in force.
  AppConfig snapshot() const {
    std::shared_lock lock(mutex_);
    return loaded_.config;
  }
  // A copy of the settings with their source.
  LoadedConfig loaded() const {
    std::shared_lock lock(mutex_);
    return loaded_;
  }
  ConfigSource source() const {
    std::shared_lock lock(mutex_);
    return loaded_.source;
  }

 private:
  mutable std::shared_mutex mutex_;
  LoadedConfig loaded_;
};

// The copy a command works on.
inline LoadedConfig config_snapshot(const SettingsStore& store) {
  return store.loaded();
}

}  // namespace qo::config
