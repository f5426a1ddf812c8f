#include "config/settings.h"

#include <memory>
#include <string>
#include <system_error>
#include <unordered_map>

#include <spdlog/spdlog.h>

#include "config/embedded_preset.h"
#include "core/logging.h"
#include "core/utf8.h"

namespace qo::config {
namespace fs = std::filesystem;

namespace {

// The outcome of reading one candidate file: its value, nothing (no file), or why it is unusable.
struct Candidate {
  std::optional<json::Value> value;
  std::optional<AppError> error;
};

Candidate read_candidate(const platform::Files& files, const std::optional<fs::path>& path) {
  if (!path) return {};
  auto read = read_json_file(files, *path);
  if (!read.ok()) return {std::nullopt, std::move(read).error()};
  return {std::move(*read), std::nullopt};
}

Result<json::Value> embedded_preset() {
  return json::parse(embedded_preset_text());
}

}  // namespace

fs::path deploy_settings_path(const fs::path& resource_dir) {
  return resource_dir / "resources" / kSettingsFileName;
}

fs::path override_settings_path(const fs::path& config_dir) {
  return config_dir / kSettingsFileName;
}

Result<std::optional<json::Value>> read_json_file(const platform::Files& files,
                                                  const fs::path& path) {
  const auto info = files.stat(path);
  if (!info.ok() || !info->has_value()) return std::optional<json::Value>();
  auto bytes = files.read_file(path, kMaxSettingsFileBytes);
  if (!bytes.ok()) return std::move(bytes).error();
  if (!qo::is_valid_utf8(*bytes)) {
    return AppError::io_message("stream did not contain valid UTF-8",
                                std::make_error_code(std::errc::illegal_byte_sequence));
  }
  auto value = json::parse(*bytes);
  if (!value.ok()) return std::move(value).error();
  return std::optional<json::Value>(std::move(*value));
}

json::Value merge_settings(const json::Value& base, const json::Value& override_doc) {
  if (!base.is_object()) return override_doc;
  if (!override_doc.is_object()) return base;
  // Each key once, where it first stands, with the later value: a key either document repeats
  // counts as its later one, and no earlier copy outlives the override's. Where each key stands is
  // kept aside, so each member takes one step: the object's own look-up by name walks every
  // earlier member, which made an override of many keys take seconds.
  json::Value merged = json::Value::object();
  auto& members = *merged.get_ptr<json::Value::object_t*>();
  std::unordered_map<std::string_view, std::size_t> place;
  for (const json::Value* document : {&base, &override_doc}) {
    for (auto it = document->begin(); it != document->end(); ++it) {
      const auto [at, added] = place.try_emplace(it.key(), members.size());
      if (added) {
        members.emplace_back(it.key(), it.value());
      } else {
        std::next(members.begin(), static_cast<std::ptrdiff_t>(at->second))->second = it.value();
      }
    }
  }
  return merged;
}

Result<LoadedConfig> load_settings(const platform::Files& files,
                                   const std::optional<fs::path>& resource_dir,
                                   const std::optional<fs::path>& config_dir) {
  const auto logger = log::get(log::kConfig);

  Candidate base_file = read_candidate(
      files, resource_dir ? std::optional(deploy_settings_path(*resource_dir)) : std::nullopt);
  Candidate override_file = read_candidate(
      files, config_dir ? std::optional(override_settings_path(*config_dir)) : std::nullopt);

  // The base document.
  bool fallback = false;
  json::Value base;
  if (base_file.value) {
    logger->info("config: using runtime resource file");
    base = std::move(*base_file.value);
  } else {
    if (base_file.error) {
      logger->warn("config: resource file ignored ({}); using embedded preset",
                   base_file.error->message());
      fallback = true;
    } else {
      logger->info("config: using embedded preset");
    }
    auto preset = embedded_preset();
    if (!preset.ok()) return std::move(preset).error();
    base = std::move(*preset);
  }

  // An override that holds no JSON object carries no settings at all; it is reported and left
  // out like an unreadable one rather than passed off as applied.
  if (override_file.value && !override_file.value->is_object()) {
    auto not_object = json::read_document<std::map<std::string, json::Value>>(*override_file.value);
    override_file.error = not_object.ok() ? AppError::serde("invalid type: expected a map")
                                          : std::move(not_object).error();
    override_file.value.reset();
  }

  LoadedConfig loaded;
  const auto use_base_alone = [&](ConfigSource source) -> Status {
    auto config = parse_app_config(base);
    if (!config.ok()) return std::move(config).error();
    loaded.config = std::move(*config);
    loaded.source = source;
    return {};
  };

  if (override_file.error) {
    logger->warn("config: override file ignored ({})", override_file.error->message());
    if (auto s = use_base_alone(ConfigSource::Fallback); !s.ok()) return std::move(s).error();
  } else if (override_file.value) {
    auto merged = parse_app_config(merge_settings(base, *override_file.value));
    if (merged.ok()) {
      loaded.config = std::move(*merged);
      loaded.source = fallback ? ConfigSource::Fallback : ConfigSource::BundledWithOverride;
    } else {
      // The reading error's own text, without the kind of error in front of it.
      logger->warn("config: override produced an invalid config ({}); using base preset",
                   merged.error().text());
      if (auto s = use_base_alone(ConfigSource::Fallback); !s.ok()) return std::move(s).error();
    }
  } else {
    const auto source = fallback ? ConfigSource::Fallback : ConfigSource::Bundled;
    if (auto s = use_base_alone(source); !s.ok()) return std::move(s).error();
  }

  logger->info("config: source = {}", enum_identifier(loaded.source));
  return loaded;
}

}  // namespace qo::config
