#pragma once

// The registry store's content in memory: per hive its keys, each with its values in stored order.
// Key paths and value names compare without regard to ASCII letter case.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/registry.h"

namespace qo::platform::registry {

// A key path as its parts; empty parts (doubled or outer backslashes) carry no meaning.
std::vector<std::string> key_parts(std::string_view key);
std::string join_parts(const std::vector<std::string>& parts);
// True when `prefix` is `parts` or one of its ancestors.
bool starts_with_parts(const std::vector<std::string>& parts,
                       const std::vector<std::string>& prefix);

struct StoredKey {
  std::vector<std::string> parts;
  std::vector<NamedRegistryValue> values;
};

struct Hive {
  std::vector<StoredKey> keys;
  // Where each key stands in `keys`, by its folded path: a store of many keys is found in one
  // step per key, not by walking all of them.
  std::unordered_map<std::string, std::size_t> index;

  StoredKey* find(const std::vector<std::string>& parts);
  StoredKey& add(StoredKey key);
  // True for a stored key, one of its ancestors, and the hive's root.
  bool exists(const std::vector<std::string>& parts) const;
};

struct Model {
  Hive hives[2];
  Hive& hive(RegistryRoot root) { return hives[root == RegistryRoot::CurrentUser ? 0 : 1]; }
  const Hive& hive(RegistryRoot root) const {
    return hives[root == RegistryRoot::CurrentUser ? 0 : 1];
  }
};

// Where the value named `name` stands among `values`, names compared as the registry compares
// them; nothing when there is none.
std::optional<std::size_t> find_value(const std::vector<NamedRegistryValue>& values,
                                      std::string_view name);

}  // namespace qo::platform::registry
