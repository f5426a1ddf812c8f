#include "secrets/needle_set.h"

namespace qo {

NeedleSet::NeedleSet(std::span<const std::string> needles) {
  std::size_t bytes = 0;
  for (const std::string& needle : needles) bytes += needle.size();
  // Room for every node at once: a long needle never moves the table while it grows.
  nodes_.reserve(bytes + 1);
  nodes_.emplace_back();
  for (const std::string& needle : needles) {
    uint32_t node = kRoot;
    for (const char c : needle) {
      const auto byte = static_cast<unsigned char>(c);
      const std::optional<uint32_t> next = child(node, byte);
      node = next ? *next : add_child(node, byte);
    }
    nodes_[node].longest = static_cast<uint32_t>(needle.size());
  }
  link_failures();
}

uint32_t NeedleSet::add_child(uint32_t node, unsigned char byte) {
  const auto created = static_cast<uint32_t>(nodes_.size());
  Node& added = nodes_.emplace_back();
  added.byte = byte;
  if (node == kRoot) {
    root_[byte] = created;
  } else {
    added.next_sibling = nodes_[node].first_child;
    nodes_[node].first_child = created;
  }
  return created;
}

void NeedleSet::link_failures() {
  std::vector<uint32_t> queue;
  queue.reserve(nodes_.size());
  for (const uint32_t top : root_) {
    if (top != kNone) queue.push_back(top);  // linked to the root already
  }
  std::size_t work = 0;
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const uint32_t node = queue[head];
    for (uint32_t c = nodes_[node].first_child; c != kNone; c = nodes_[c].next_sibling) {
      const uint32_t fail = step(nodes_[node].fail, nodes_[c].byte, work);
      nodes_[c].fail = fail;
      if (nodes_[c].longest == 0) nodes_[c].longest = nodes_[fail].longest;
      queue.push_back(c);
    }
  }
}

}  // namespace qo
