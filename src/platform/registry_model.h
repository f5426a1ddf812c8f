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

struct StoredKey {
  std::vector<std::string> parts;
  std::vector<NamedRegistryValue> values;
};

// The keys of a hive in stored order, with the tree their paths make: every key path and each of
// its ancestors is a node, found from its parent by the part's folded name. A look-up walks the
// parts of the path asked for, never the other keys, so a store of many keys answers each look-up
// in a step per part.
class Hive {
 public:
  // A direct subkey: its name as first stored, and the stored key of that path, when there is one
  // (a subkey that only a deeper key makes has none).
  struct Subkey {
    const std::string* name;
    const StoredKey* key;
  };

  const std::vector<StoredKey>& keys() const { return keys_; }

  StoredKey* find(const std::vector<std::string>& parts);
  const StoredKey* find(const std::vector<std::string>& parts) const;
  StoredKey& add(StoredKey key);
  // True for a stored key, one of its ancestors, and the hive's root.
  bool exists(const std::vector<std::string>& parts) const;
  // The direct subkeys of the key `parts`, in the order and case in which they were first stored.
  std::vector<Subkey> subkeys(const std::vector<std::string>& parts) const;

 private:
  struct Node {
    std::string name;
    std::vector<std::size_t> children;
    std::optional<std::size_t> key;  // its place in `keys_`
  };
  struct Step {
    std::size_t parent;
    std::string folded;
    bool operator==(const Step&) const = default;
  };
  struct StepHash {
    std::size_t operator()(const Step& step) const;
  };

  std::optional<std::size_t> node_of(const std::vector<std::string>& parts) const;

  std::vector<StoredKey> keys_;
  std::vector<Node> nodes_{Node{}};  // the first is the hive's root
  std::unordered_map<Step, std::size_t, StepHash> steps_;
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
