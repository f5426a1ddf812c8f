/*
 * Builds a trie of the needles, then links each node to the longest shorter suffix of its text
 * that is also in the trie, so a scan can fall back without rereading bytes. Linking runs once,
 * after the last needle is in.
 */
#include "core/needle_set.h"

#include <algorithm>

namespace qo {

NeedleSet::NeedleSet(std::span<const std::string> needles) {
  std::size_t bytes = 0;
  for (const std::string& needle : needles) bytes += needle.size();
  // Each needle byte adds at most one node, so 20 bytes give 64 slots. The power of two lets a
  // mask wrap the probe, and the free slots end it.
  std::size_t slots = 16;
  while (slots < 2 * bytes) slots *= 2;
  slots_.assign(slots, {0, 0});
  // The root takes index 0, which is no node's child, so 0 in root_ can mean no edge.
  add_node(0, 0, 0);
  for (const std::string& needle : needles) {
    uint32_t node = 0;
    for (const char c : needle) {
      const auto byte = static_cast<unsigned char>(c);
      const std::optional<uint32_t> next = child(node, byte);
      node = next ? *next : add_child(node, byte);
    }
    // An empty needle ends at the root with length 0 and is never reported.
    longest_[node] = depth_[node];
  }
  link_failures();
}

uint32_t NeedleSet::add_node(uint32_t parent, unsigned char byte, uint32_t depth) {
  parent_.push_back(parent);
  byte_.push_back(byte);
  depth_.push_back(depth);
  fail_.push_back(0);
  longest_.push_back(0);
  return static_cast<uint32_t>(depth_.size() - 1);
}

uint32_t NeedleSet::add_child(uint32_t node, unsigned char byte) {
  const uint32_t created = add_node(node, byte, depth_[node] + 1);
  if (node == 0) {
    root_[byte] = created;
    return created;
  }
  const uint64_t key = edge(node, byte);
  std::size_t slot = first_slot(key);
  while (slots_[slot].first != 0) slot = (slot + 1) & (slots_.size() - 1);
  slots_[slot] = {key, created};
  return created;
}

void NeedleSet::link_failures() {
  const uint32_t deepest = *std::max_element(depth_.begin(), depth_.end());
  // Counting sort by depth: depths 0, 1, 1, 2 give starts 0, 1, 3, 4.
  std::vector<std::size_t> starts(deepest + 2, 0);
  for (const uint32_t depth : depth_) ++starts[depth + 1];
  for (std::size_t d = 1; d < starts.size(); ++d) starts[d] += starts[d - 1];
  std::vector<uint32_t> order(depth_.size());
  for (uint32_t i = 0; i < depth_.size(); ++i) order[starts[depth_[i]]++] = i;
  for (const uint32_t node : order) {
    // Depth-one nodes keep the root as their link; the search below would find the node itself and
    // loop.
    if (depth_[node] <= 1) continue;
    uint32_t back = fail_[parent_[node]];
    while (true) {
      if (const std::optional<uint32_t> next = child(back, byte_[node])) {
        fail_[node] = *next;
        break;
      }
      if (back == 0) break;
      back = fail_[back];
    }
    // A needle's own length wins; otherwise the linked suffix, shallower and so already final,
    // supplies it.
    if (longest_[node] == 0) longest_[node] = longest_[fail_[node]];
  }
}

}  // namespace qo
