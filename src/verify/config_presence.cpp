// The read-only look at the tools' configuration folders and CC Switch's data folder: which files
// are there and which keys they hold. No value is ever shown, and "auth.json" is never opened.
#include <algorithm>

#include <toml++/toml.h>

#include "config/configured_folder.h"
#include "core/json_record.h"
#include "core/toml_document.h"
#include "core/utf16.h"
#include "core/utf8.h"
#include "machine/existing_paths.h"
#include "secrets/config_credentials.h"
#include "secrets/issuer_tokens.h"
#include "verify/config_presence.h"
#include "verify/report_lists.h"

namespace qo::verify {
namespace {

namespace fs = std::filesystem;

// At most this many of CC Switch's entries are named; the count follows.
constexpr std::size_t kMaxListedEntries = 40;

// Sorted by bytes, as the names are compared everywhere in this section.
std::vector<std::string> sorted(std::vector<std::string> names) {
  std::ranges::sort(names);
  return names;
}

std::vector<std::string> toml_keys(const toml::table& table) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : table) keys.emplace_back(key.str());
  return sorted(std::move(keys));
}

// A tool's settings file or config.toml: a few KiB.
constexpr std::uint64_t kMaxToolSettingsBytes = 4 * 1024 * 1024;

bool is_file(const platform::Files& files, const fs::path& path) {
  const auto info = files.stat(path);
  return info.ok() && *info && (*info)->kind == platform::FileKind::File;
}

// A regular file's whole content when it is valid UTF-8; nothing otherwise.
std::optional<std::string> read_text_if_file(const platform::Files& files, const fs::path& path) {
  if (!is_file(files, path)) return std::nullopt;
  return platform::read_utf8_file(files, path, kMaxToolSettingsBytes);
}

// A regular file as the report finds it: whether it is there, and its whole content as the text
// it holds, whatever its encoding (core/utf16.h). config.toml is there for the report as it is for
// the status, UTF-8 or not, and also when it is too large to read whole (without its text).
struct FoundText {
  bool present = false;
  std::optional<FileText> text;
};

FoundText read_any_text_if_file(const platform::Files& files, const fs::path& path) {
  if (!is_file(files, path)) return {};
  auto bytes = files.read_file(path, kMaxToolSettingsBytes);
  if (!bytes.ok()) return {.present = platform::is_too_large_file(bytes.error())};
  return {.present = true, .text = file_text(std::move(bytes).value())};
}

bool is_folder(const platform::Files& files, const std::optional<fs::path>& folder) {
  return folder && platform::file_kind(files, *folder) == platform::FileKind::Folder;
}

void add_settings_json(const platform::Files& files, const fs::path& folder,
                       std::vector<std::string>& lines) {
  const auto text = read_text_if_file(files, folder / "settings.json");
  if (!text) {
    lines.emplace_back("  - settings.json: absent");
    return;
  }
  const auto parsed = json::parse(*text);
  if (!parsed.ok() || !parsed->is_object()) {
    lines.emplace_back("  - settings.json: present (unparsable)");
    return;
  }
  std::vector<std::string> keys;
  for (auto it = parsed->begin(); it != parsed->end(); ++it) keys.push_back(it.key());
  lines.push_back("  - settings.json: present; keys: " + join_or_none(sorted(std::move(keys))));
}

// The names of config.toml's keys and providers are parts of the file: they are shown as the file
// is, its own secrets masked wherever they stand in them (`shown_presence_lines`).
void add_codex_files(const platform::Files& files, const fs::path& folder,
                     const ExistingPaths& paths, ConfigPresence& presence) {
  std::vector<std::string>& lines = presence.lines;
  const FoundText found = read_any_text_if_file(files, folder / "config.toml");
  const std::optional<FileText>& text = found.text;
  std::vector<std::string> secrets;
  // Text that is not UTF-8 (a shell's UTF-16, a legacy code page) no tool reads as TOML either.
  std::optional<toml::table> table;
  if (text) {
    secrets = machine::without_existing_paths(config_credential_values(text->text), paths);
    add_issuer_tokens(secrets, text->text);
    if (text->utf8) table = parse_toml(text->text).table;
  }
  if (!found.present) {
    lines.emplace_back("  - config.toml: absent");
  } else if (!table) {
    lines.emplace_back("  - config.toml: present (unparsable)");
  } else {
    lines.push_back("  - config.toml: present; keys: " + join_or_none(toml_keys(*table)));
    const toml::table* providers = (*table)["model_providers"].as_table();
    if (providers != nullptr && !providers->empty()) {
      std::vector<std::string> entries;
      for (const auto& name : toml_keys(*providers)) {
        const toml::table* provider = (*providers)[name].as_table();
        const bool has_base = provider != nullptr && provider->contains("base_url");
        entries.push_back(name + " (base_url " + (has_base ? "set" : "missing") + ")");
      }
      lines.push_back("  - model_providers: " + join_or_none(entries));
    }
  }
  presence.codex_secrets.insert(presence.codex_secrets.end(), secrets.begin(), secrets.end());
  const bool auth = platform::file_kind(files, folder / "auth.json") == platform::FileKind::File;
  lines.push_back(std::string("  - auth.json: ") + (auth ? "present" : "absent"));
}

std::string entries_line(const platform::Files& files, const fs::path& folder) {
  std::vector<std::string> names;
  if (const auto entries = files.list_folder(folder); entries.ok()) {
    for (const platform::FolderEntry& entry : *entries) {
      names.push_back(decode_utf8_lossy(entry.name));
    }
  }
  names = sorted(std::move(names));
  if (names.size() <= kMaxListedEntries) return "  - entries: " + join_or_none(names);
  const std::span<const std::string> listed(names.data(), kMaxListedEntries);
  return "  - entries: " + join_or_none(listed) + ", \u2026 (" + std::to_string(names.size()) +
         " entries)";
}

}  // namespace

ConfigPresence read_config_presence(const config::AppConfig& config,
                                    const std::optional<fs::path>& home,
                                    const platform::Files& files) {
  ConfigPresence presence;
  std::vector<std::string>& lines = presence.lines;
  for (const auto& tool : config.tools) {
    const auto folder = config::configured_folder(tool.configDir, home);
    const bool present = is_folder(files, folder);
    lines.push_back("- " + tool.configDir + ": " + (present ? "present" : "absent"));
    if (!present) continue;
    if (tool.id == config::ToolKind::ClaudeCode) {
      add_settings_json(files, *folder, lines);
    } else {
      add_codex_files(files, *folder, machine::PathsOnMachine(files, home), presence);
    }
  }
  const std::string& data_dir = config.ccSwitch.dataDir;
  const auto folder = config::configured_folder(data_dir, home);
  const bool present = is_folder(files, folder);
  lines.push_back("- " + data_dir + ": " + (present ? "present" : "absent"));
  if (present) lines.push_back(entries_line(files, *folder));
  return presence;
}

std::vector<std::string> shown_presence_lines(const ConfigPresence& presence,
                                              const SecretMask& door) {
  std::vector<std::string> shown;
  shown.reserve(presence.lines.size());
  for (const std::string& line : presence.lines) shown.push_back(shown_config_part(line, door));
  return shown;
}

std::vector<std::string> config_presence_lines(const config::AppConfig& config,
                                               const std::optional<fs::path>& home,
                                               const platform::Files& files) {
  const ConfigPresence presence = read_config_presence(config, home, files);
  KnownSecrets credentials;
  for (const std::string& value : presence.codex_secrets) credentials.add_credential(value);
  return shown_presence_lines(presence, SecretMask(std::move(credentials)));
}

}  // namespace qo::verify
