/*
 * Keeps a hive's keys in a list in stored order, with a tree of index-linked nodes over it for
 * look-ups. Adding a key walks its parts from the root, making the nodes that are missing, and
 * look-ups walk the same steps without making any. Nodes refer to keys by index, so growth of the
 * vectors does not break the tree.
 */
#include "platform/registry_model.h"

#include <functional>

#include "core/ascii.h"

namespace qo::platform::registry {

std::vector<std::string> key_parts(std::string_view key) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= key.size()) {
    std::size_t end = key.find('\\', start);
    // For `\A\\B` the empty stretches at 0 and 3 are skipped, giving `A` and `B`; the last `end`
    // is the size, so `start` passes it and the loop stops.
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

std::size_t Hive::StepHash::operator()(const Step& step) const {
  return std::hash<std::string>{}(step.folded) ^ (std::hash<std::size_t>{}(step.parent) * 31);
}

std::optional<std::size_t> Hive::node_of(const std::vector<std::string>& parts) const {
  std::size_t node = 0;
  Step step;
  for (const auto& part : parts) {
    step.parent = node;
    step.folded = to_lower_ascii(part);
    const auto found = steps_.find(step);
    if (found == steps_.end()) return std::nullopt;
    node = found->second;
  }
  return node;
}

StoredKey* Hive::find(const std::vector<std::string>& parts) {
  const auto node = node_of(parts);
  // A node without a key is only an ancestor of deeper keys, or the root.
  if (!node || !nodes_[*node].key) return nullptr;
  return &keys_[*nodes_[*node].key];
}

const StoredKey* Hive::find(const std::vector<std::string>& parts) const {
  return const_cast<Hive*>(this)->find(parts);
}

// The returned reference, like pointers from `find` and `subkeys`, may dangle after the next
// `add`, since the vectors can reallocate.
StoredKey& Hive::add(StoredKey key) {
  std::size_t node = 0;
  for (const auto& part : key.parts) {
    Step step{node, to_lower_ascii(part)};
    // The candidate index is used only for a new step. Adding `A\B` and then `a\C` makes nodes 1,
    // 2 and 3, with `a` finding node 1, which keeps the name `A`.
    const auto [found, added] = steps_.try_emplace(std::move(step), nodes_.size());
    if (added) {
      nodes_[node].children.push_back(nodes_.size());
      nodes_.push_back(Node{part, {}, std::nullopt});
    }
    node = found->second;
  }
  nodes_[node].key = keys_.size();
  keys_.push_back(std::move(key));
  return keys_.back();
}

bool Hive::exists(const std::vector<std::string>& parts) const {
  return node_of(parts).has_value();
}

std::vector<Hive::Subkey> Hive::subkeys(const std::vector<std::string>& parts) const {
  std::vector<Subkey> subkeys;
  const auto node = node_of(parts);
  if (!node) return subkeys;
  subkeys.reserve(nodes_[*node].children.size());
  for (const std::size_t child : nodes_[*node].children) {
    const Node& below = nodes_[child];
    subkeys.push_back({&below.name, below.key ? &keys_[*below.key] : nullptr});
  }
  return subkeys;
}

std::optional<std::size_t> find_value(const std::vector<NamedRegistryValue>& values,
                                      std::string_view name) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (iequals_ascii(values[i].name, name)) return i;
  }
  return std::nullopt;
}

}  // namespace qo::platform::registry
