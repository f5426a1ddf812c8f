#include "secrets/needle_set.h"

#include <array>
#include <vector>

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
  // Numbered breadth-first, a node's children stand side by side: a walk along them, made at each
  // byte of a text, reads a few neighbouring cache lines instead of nodes scattered over the table.
  std::vector<uint32_t> order;  // old numbers, in the new order
  order.reserve(nodes_.size());
  order.push_back(kRoot);
  for (const uint32_t top : root_) {
    if (top != kNone) order.push_back(top);
  }
  for (std::size_t head = 1; head < order.size(); ++head) {
    for (uint32_t c = nodes_[order[head]].first_child; c != kNone; c = nodes_[c].next_sibling) {
      order.push_back(c);
    }
  }
  std::vector<uint32_t> renamed(nodes_.size(), kNone);
  for (std::size_t at = 0; at < order.size(); ++at) renamed[order[at]] = static_cast<uint32_t>(at);
  std::vector<Node> numbered(order.size());
  for (std::size_t at = 0; at < order.size(); ++at) {
    Node node = nodes_[order[at]];
    node.first_child = renamed[node.first_child];
    node.next_sibling = renamed[node.next_sibling];
    numbered[at] = node;
  }
  for (uint32_t& top : root_) top = renamed[top];
  nodes_ = std::move(numbered);

  // The nodes with many children (near the root, when there are many needles) get a table of them
  // by byte while the links are made: a failure link is looked up in one step there instead of a
  // walk along a long list of siblings.
  constexpr std::size_t kWideChildren = 8;
  std::vector<uint32_t> wide(nodes_.size(), kNone);
  std::vector<std::array<uint32_t, 256>> tables(1);  // the first stands for no table
  for (uint32_t node = 1; node < nodes_.size(); ++node) {
    std::size_t children = 0;
    for (uint32_t c = nodes_[node].first_child; c != kNone && children < kWideChildren;
         c = nodes_[c].next_sibling) {
      ++children;
    }
    if (children < kWideChildren) continue;
    wide[node] = static_cast<uint32_t>(tables.size());
    std::array<uint32_t, 256>& table = tables.emplace_back();
    table.fill(kNone);
    for (uint32_t c = nodes_[node].first_child; c != kNone; c = nodes_[c].next_sibling) {
      table[nodes_[c].byte] = c;
    }
  }
  const auto child_of = [&](uint32_t node, unsigned char byte) -> uint32_t {
    if (node == kRoot) return root_[byte];
    if (wide[node] != kNone) return tables[wide[node]][byte];
    for (uint32_t c = nodes_[node].first_child; c != kNone; c = nodes_[c].next_sibling) {
      if (nodes_[c].byte == byte) return c;
    }
    return kNone;
  };
  // Where the text of `node` followed by `byte` goes: as `step`, the same node.
  const auto next = [&](uint32_t node, unsigned char byte) {
    while (true) {
      if (const uint32_t c = child_of(node, byte); c != kNone) return c;
      if (node == kRoot) return kRoot;
      node = nodes_[node].fail;
    }
  };

  std::vector<uint32_t> queue;
  queue.reserve(nodes_.size());
  for (const uint32_t top : root_) {
    if (top != kNone) queue.push_back(top);  // linked to the root already
  }
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const uint32_t node = queue[head];
    for (uint32_t c = nodes_[node].first_child; c != kNone; c = nodes_[c].next_sibling) {
      const uint32_t fail = next(nodes_[node].fail, nodes_[c].byte);
      nodes_[c].fail = fail;
      if (nodes_[c].longest == 0) nodes_[c].longest = nodes_[fail].longest;
      queue.push_back(c);
    }
  }
}

}  // namespace qo
