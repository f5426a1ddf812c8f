#include "platform/registry.h"

#include <unordered_set>

#include <fmt/format.h>

#include "core/ascii.h"
#include "platform/atomic_file.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/registry_format.h"
#include "platform/registry_lock.h"
#include "platform/registry_model.h"

namespace qo::platform {

namespace {

namespace fs = std::filesystem;
using registry::find_value;
using registry::Hive;
using registry::key_parts;
using registry::Model;
using registry::starts_with_parts;
using registry::StoredKey;

AppError missing_key() {
  return AppError::io(std::make_error_code(std::errc::no_such_file_or_directory));
}

AppError unreadable(const fs::path& file, const AppError& error) {
  return AppError::io_message(
      fmt::format("cannot read the registry file {}: {}", file.string(), error.text()),
      error.io_code());
}

// The store's text; nothing when the file does not exist yet.
Result<std::optional<std::string>> read_store(const Files& files, const fs::path& file) {
  auto text = files.read_file(file, kMaxRegistryStoreBytes);
  if (text.ok()) return std::optional<std::string>(std::move(*text));
  if (is_missing_file(text.error())) return std::optional<std::string>();
  return unreadable(file, text.error());
}

// The store's new text, unless it would be past the limit of what the store reads back.
Status write_store(Files& files, const fs::path& file, const Model& model) {
  const std::string text = registry::store_text(model);
  if (text.size() > kMaxRegistryStoreBytes) {
    return AppError::io_message(fmt::format("the registry file {} would be larger than {}",
                                            file.string(), size_text(kMaxRegistryStoreBytes)),
                                std::make_error_code(std::errc::file_too_large));
  }
  return files.write_file_atomically(file, text);
}

Result<Model> load(const Files& files, const std::optional<fs::path>& file) {
  if (!file) return Model{};
  auto text = read_store(files, *file);
  if (!text.ok()) return text.error();
  if (!*text) return Model{};
  return registry::parse_store(**text, *file);
}

// The names of the direct subkeys of the key `parts` (which exists), in stored order and case.
std::vector<std::string> subkey_names(const Hive& hive, const std::vector<std::string>& parts) {
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  for (const auto& stored : hive.keys) {
    if (stored.parts.size() <= parts.size() || !starts_with_parts(stored.parts, parts)) continue;
    const std::string& child = stored.parts[parts.size()];
    if (seen.insert(to_lower_ascii(child)).second) names.push_back(child);
  }
  return names;
}

}  // namespace

JsonRegistryStore::JsonRegistryStore(std::optional<fs::path> file, std::shared_ptr<Files> files,
                                     LockWait* lock_wait)
    : file_(std::move(file)),
      files_(std::move(files)),
      gate_(gate_for(file_)),
      lock_wait_(lock_wait) {}

const RegistryValue* find_named_value(const std::vector<NamedRegistryValue>& values,
                                      std::string_view name) {
  const auto at = find_value(values, name);
  return at ? &values[*at].value : nullptr;
}

Result<std::vector<std::string>> JsonRegistryStore::list_subkeys(RegistryRoot root,
                                                                 std::string_view key) const {
  auto model = load(*files_, file_);
  if (!model.ok()) return model.error();
  const auto parts = key_parts(key);
  const Hive& hive = model->hive(root);
  if (!hive.exists(parts)) return missing_key();
  return subkey_names(hive, parts);
}

Result<std::vector<RegistrySubkey>> JsonRegistryStore::list_subkeys_with_values(
    RegistryRoot root, std::string_view key) const {
  auto model = load(*files_, file_);
  if (!model.ok()) return model.error();
  auto parts = key_parts(key);
  Hive& hive = model->hive(root);
  if (!hive.exists(parts)) return missing_key();
  std::vector<RegistrySubkey> subkeys;
  for (auto& name : subkey_names(hive, parts)) {
    parts.push_back(name);
    StoredKey* stored = hive.find(parts);
    parts.pop_back();
    subkeys.push_back(
        {std::move(name), stored ? std::move(stored->values) : std::vector<NamedRegistryValue>{}});
  }
  return subkeys;
}

Result<std::vector<NamedRegistryValue>> JsonRegistryStore::list_values(RegistryRoot root,
                                                                       std::string_view key) const {
  auto model = load(*files_, file_);
  if (!model.ok()) return model.error();
  const auto parts = key_parts(key);
  Hive& hive = model->hive(root);
  if (!hive.exists(parts)) return missing_key();
  if (StoredKey* stored = hive.find(parts)) return stored->values;
  return std::vector<NamedRegistryValue>{};
}

Result<std::optional<RegistryValue>> JsonRegistryStore::read_value(RegistryRoot root,
                                                                   std::string_view key,
                                                                   std::string_view name) const {
  auto values = list_values(root, key);
  if (!values.ok()) return values.error();
  const RegistryValue* found = find_named_value(*values, name);
  return found ? std::optional<RegistryValue>(*found) : std::nullopt;
}

Status JsonRegistryStore::write_value(RegistryRoot root, std::string_view key,
                                      std::string_view name, const RegistryValue& value) {
  if (!file_) return AppError::io_message("no folder to keep the registry in");
  const auto parts = key_parts(key);
  if (parts.empty()) return AppError::io(std::make_error_code(std::errc::invalid_argument));
  ChangeHold hold(*this);
  if (!hold.status().ok()) return hold.status();
  auto model = load(*files_, file_);
  if (!model.ok()) return model.error();
  Hive& hive = model->hive(root);
  StoredKey* stored = hive.find(parts);
  if (stored == nullptr) stored = &hive.add(StoredKey{parts, {}});
  if (const auto at = find_value(stored->values, name)) {
    stored->values[*at].value = value;
  } else {
    stored->values.push_back({std::string(name), value});
  }
  return write_store(*files_, *file_, *model);
}

Status JsonRegistryStore::delete_value(RegistryRoot root, std::string_view key,
                                       std::string_view name) {
  if (!file_) return missing_key();
  const auto parts = key_parts(key);
  ChangeHold hold(*this);
  if (!hold.status().ok()) return hold.status();
  auto model = load(*files_, file_);
  if (!model.ok()) return model.error();
  StoredKey* stored = model->hive(root).find(parts);
  if (stored == nullptr) return missing_key();
  const auto at = find_value(stored->values, name);
  if (!at) return missing_key();
  stored->values.erase(stored->values.begin() + static_cast<std::ptrdiff_t>(*at));
  return write_store(*files_, *file_, *model);
}

std::shared_ptr<RegistryStore> host_registry(const Environment& env, const KnownFolders& folders) {
  std::optional<fs::path> file;
  if (auto named = env.get("QO_REGISTRY_FILE"); named && !named->empty()) {
    file = fs::path(*named);
  } else if (auto folder = folders.config_dir()) {
    file = *folder / "registry.json";
  }
  // What a change killed before its rename left behind goes now.
  if (file) remove_abandoned_temp_files(*file);
  return std::make_shared<JsonRegistryStore>(std::move(file));
}

}  // namespace qo::platform
