#include "platform/registry_model.h"

#include "core/ascii.h"

namespace qo::platform::registry {

namespace {

std::string folded_path(const std::vector<std::string>& parts) {
  std::string path;
  for (const auto& part : parts) {
    if (!path.empty()) path.push_back('\\');
    path += to_lower_ascii(part);
  }
  return path;
}

}  // namespace

std::vector<std::string> key_parts(std::string_view key) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= key.size()) {
    std::size_t end = key.find('\\', start);
    if (end == std::string_view::npos) end = key.size();
    if (end > start) parts.emplace_back(key.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string join_parts(const std::vector<std::string>& parts) {
  std::string path;
  for (const auto& part : parts) {
    if (!path.empty()) path.push_back('\\');
    path += part;
  }
  return path;
}

bool starts_with_parts(const std::vector<std::string>& parts,
                       const std::vector<std::string>& prefix) {
  if (prefix.size() > parts.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (!iequals_ascii(parts[i], prefix[i])) return false;
  }
  return true;
}

StoredKey* Hive::find(const std::vector<std::string>& parts) {
  auto found = index.find(folded_path(parts));
  return found == index.end() ? nullptr : &keys[found->second];
}

StoredKey& Hive::add(StoredKey key) {
  index.emplace(folded_path(key.parts), keys.size());
  keys.push_back(std::move(key));
  return keys.back();
}

bool Hive::exists(const std::vector<std::string>& parts) const {
  if (parts.empty()) return true;
  for (const auto& key : keys) {
    if (starts_with_parts(key.parts, parts)) return true;
  }
  return false;
}

std::optional<std::size_t> find_value(const std::vector<NamedRegistryValue>& values,
                                      std::string_view name) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (iequals_ascii(values[i].name, name)) return i;
  }
  return std::nullopt;
}

}  // namespace qo::platform::registry
