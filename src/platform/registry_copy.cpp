/*
 * Answers look-ups and makes changes on a Model held in memory, without touching a file. Each
 * look-up or change first passes on the error of a failed read, then splits the key into parts and
 * asks the hive of the root. A key can exist without being stored, as the parent of a stored one;
 * look-ups treat it as a key with no values. A successful change sets changed_, which tells the
 * owner whether the content needs writing back.
 */
#include "platform/registry_copy.h"

#include <system_error>

namespace qo::platform::registry {

namespace {

AppError missing_key() {
  return AppError::io(std::make_error_code(std::errc::no_such_file_or_directory));
}

}  // namespace

// A null pointer in a successful result means the key exists but has no stored entry: with only
// `A\B` stored, `A` gives null and `C` gives the missing-key error. Callers must test for null
// before they use it.
Result<const StoredKey*> RegistryCopy::stored_key(RegistryRoot root, std::string_view key) const {
  if (!content_.ok()) return content_.error();
  const auto parts = key_parts(key);
  const Hive& hive = content_->hive(root);
  if (!hive.exists(parts)) return missing_key();
  return hive.find(parts);
}

Result<std::vector<std::string>> RegistryCopy::list_subkeys(RegistryRoot root,
                                                            std::string_view key) const {
  if (!content_.ok()) return content_.error();
  const auto parts = key_parts(key);
  const Hive& hive = content_->hive(root);
  if (!hive.exists(parts)) return missing_key();
  std::vector<std::string> names;
  for (const Hive::Subkey& subkey : hive.subkeys(parts)) names.push_back(*subkey.name);
  return names;
}

Result<std::vector<RegistrySubkey>> RegistryCopy::list_subkeys_with_values(
    RegistryRoot root, std::string_view key) const {
  if (!content_.ok()) return content_.error();
  const auto parts = key_parts(key);
  const Hive& hive = content_->hive(root);
  if (!hive.exists(parts)) return missing_key();
  std::vector<RegistrySubkey> subkeys;
  for (const Hive::Subkey& subkey : hive.subkeys(parts)) {
    subkeys.push_back(
        {*subkey.name, subkey.key ? subkey.key->values : std::vector<NamedRegistryValue>{}});
  }
  return subkeys;
}

Result<std::vector<NamedRegistryValue>> RegistryCopy::list_values(RegistryRoot root,
                                                                  std::string_view key) const {
  auto stored = stored_key(root, key);
  if (!stored.ok()) return stored.error();
  if (*stored == nullptr) return std::vector<NamedRegistryValue>{};
  return (*stored)->values;
}

Result<std::optional<RegistryValue>> RegistryCopy::read_value(RegistryRoot root,
                                                              std::string_view key,
                                                              std::string_view name) const {
  auto stored = stored_key(root, key);
  if (!stored.ok()) return stored.error();
  if (*stored == nullptr) return std::optional<RegistryValue>();
  const auto at = find_value((*stored)->values, name);
  if (!at) return std::optional<RegistryValue>();
  return std::optional<RegistryValue>((*stored)->values[*at].value);
}

Status RegistryCopy::write_value(RegistryRoot root, std::string_view key, std::string_view name,
                                 const RegistryValue& value) {
  if (!content_.ok()) return content_.error();
  auto parts = key_parts(key);
  if (parts.empty()) return AppError::io(std::make_error_code(std::errc::invalid_argument));
  Hive& hive = content_->hive(root);
  StoredKey* stored = hive.find(parts);
  if (stored == nullptr) stored = &hive.add(StoredKey{std::move(parts), {}});
  if (const auto at = find_value(stored->values, name)) {
    stored->values[*at].value = value;
  } else {
    stored->values.push_back({std::string(name), value});
  }
  // Set even when the new value equals the old one, so such a write still has the file rewritten.
  changed_ = true;
  return {};
}

Status RegistryCopy::delete_value(RegistryRoot root, std::string_view key, std::string_view name) {
  if (!content_.ok()) return content_.error();
  StoredKey* stored = content_->hive(root).find(key_parts(key));
  if (stored == nullptr) return missing_key();
  const auto at = find_value(stored->values, name);
  if (!at) return missing_key();
  // The key stays even when its last value goes, so a later list_values finds it empty, not
  // missing.
  stored->values.erase(stored->values.begin() + static_cast<std::ptrdiff_t>(*at));
  changed_ = true;
  return {};
}

std::shared_ptr<const RegistryReader> RegistryCopy::read_all() const {
  // Copies the content, or the read error, so later changes here do not show in the returned
  // reader.
  return std::make_shared<RegistryCopy>(content_);
}

// Runs the body directly on this copy, with no hold and no write: JsonRegistryStore::update does
// both around the copy it hands out.
Status RegistryCopy::update(const std::function<Status(RegistryStore& held)>& body) {
  return body(*this);
}

}  // namespace qo::platform::registry
