#include "secrets/needle_set.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "secrets/prefetch.h"

namespace qo {

NeedleSet::NeedleSet(std::span<const std::string> needles)
    : NeedleSet(std::span<const std::string_view>(
          std::vector<std::string_view>(needles.begin(), needles.end()))) {}

NeedleSet::NeedleSet(std::span<const std::string_view> needles) {
  std::vector<std::string_view> sorted(needles.begin(), needles.end());
  // The matcher hands them sorted already: a check is cheaper than a sort.
  if (!std::ranges::is_sorted(sorted)) std::ranges::sort(sorted);
  build_trie(sorted);
  link_failures();
}

void NeedleSet::build_trie(std::span<const std::string_view> sorted) {
  std::size_t bytes = 0;
  for (const std::string_view needle : sorted) bytes += needle.size();
  // For each node, its parent and the byte of the edge from it; the edges are laid out once every
  // node is made.
  std::vector<uint32_t> parents;
  std::vector<unsigned char> bytes_in;
  parents.reserve(bytes + 1);
  bytes_in.reserve(bytes + 1);
  parents.push_back(kRoot);
  bytes_in.push_back(0);

  // The nodes of the previous needle, by depth: a needle shares with it the nodes of their common
  // beginning and adds the rest, after every node of the needles before it.
  std::vector<uint32_t> path{kRoot};
  std::string_view previous;
  std::vector<uint32_t> ends;  // for each needle, its last node
  ends.reserve(sorted.size());
  for (const std::string_view needle : sorted) {
    const std::size_t common =
        static_cast<std::size_t>(std::ranges::mismatch(needle, previous).in1 - needle.begin());
    path.resize(common + 1);
    for (std::size_t depth = common; depth < needle.size(); ++depth) {
      path.push_back(static_cast<uint32_t>(parents.size()));
      parents.push_back(path[depth]);
      bytes_in.push_back(static_cast<unsigned char>(needle[depth]));
    }
    ends.push_back(path.back());
    previous = needle;
  }

  renumber(parents, bytes_in, ends);
  nodes_.assign(parents.size(), Node{});
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    nodes_[ends[i]].longest = static_cast<uint32_t>(sorted[i].size());
  }
  // The edges of a node of several side by side; a node of one holds its own.
  for (uint32_t node = 1; node < parents.size(); ++node) ++nodes_[parents[node]].edges;
  uint32_t next_edge = 0;
  for (Node& node : nodes_) {
    if (node.edges < 2) continue;
    node.first_edge = next_edge;
    next_edge += node.edges;
  }
  edge_bytes_.assign(next_edge + kEdgeBlock, 0);
  edge_targets_.assign(next_edge, kNone);
  std::vector<uint16_t> filled(nodes_.size(), 0);
  for (uint32_t node = 1; node < parents.size(); ++node) {
    if (parents[node] == kRoot) root_[bytes_in[node]] = node;
    Node& parent = nodes_[parents[node]];
    if (parent.edges == 1) {
      parent.first_edge = node;
      parent.byte = bytes_in[node];
      continue;
    }
    const uint32_t at = parent.first_edge + filled[parents[node]]++;
    edge_bytes_[at] = bytes_in[node];
    edge_targets_[at] = node;
  }
}

void NeedleSet::renumber(std::vector<uint32_t>& parents, std::vector<unsigned char>& bytes_in,
                         std::vector<uint32_t>& ends) {
  // The nodes where needles part (and the root) first, the shallower first: a scan comes back to
  // them at every byte, through the failure links, and they fit in the caches when they stand
  // together. The nodes of one child each after them, in the order of the walk, so that the end
  // of a needle shared with no other is read in one sweep.
  const std::size_t count = parents.size();
  std::vector<uint32_t> children(count, 0);
  std::vector<uint32_t> depth(count, 0);
  for (std::size_t node = 1; node < count; ++node) {
    ++children[parents[node]];
    depth[node] = depth[parents[node]] + 1;
  }
  const auto parts = [&](std::size_t node) { return node == kRoot || children[node] > 1; };
  std::vector<uint32_t> at_depth;  // the parting nodes of each depth, then where each depth begins
  for (std::size_t node = 0; node < count; ++node) {
    if (!parts(node)) continue;
    if (depth[node] >= at_depth.size()) at_depth.resize(depth[node] + 1, 0);
    ++at_depth[depth[node]];
  }
  uint32_t next = 0;
  for (uint32_t& begin : at_depth) next += std::exchange(begin, next);
  std::vector<uint32_t> renamed(count);
  for (std::size_t node = 0; node < count; ++node) {
    renamed[node] = parts(node) ? at_depth[depth[node]]++ : next++;
  }

  std::vector<uint32_t> new_parents(count);
  std::vector<unsigned char> new_bytes(count);
  for (std::size_t node = 0; node < count; ++node) {
    new_parents[renamed[node]] = renamed[parents[node]];
    new_bytes[renamed[node]] = bytes_in[node];
  }
  parents = std::move(new_parents);
  bytes_in = std::move(new_bytes);
  for (uint32_t& end : ends) end = renamed[end];
}

namespace {

// How many nodes of a level ahead their links are asked of memory.
constexpr std::size_t kAhead = 16;

}  // namespace

void NeedleSet::link_failures() {
  // A level holds its nodes in the order of their texts, mostly that of their numbers too: each
  // level is read forward through the table. The children of the root keep the root as their link.
  std::vector<uint32_t> level;
  for_each_edge(nodes_[kRoot], [&](unsigned char, uint32_t top) { level.push_back(top); });
  std::vector<uint32_t> deeper;
  while (!level.empty()) {
    deeper.clear();
    for (std::size_t i = 0; i < level.size(); ++i) {
      // The links of the nodes a few places ahead are asked of memory now: each is a node
      // anywhere in the table, and waiting for one after the other is most of the work.
      if (i + kAhead < level.size()) prefetch(&nodes_[nodes_[level[i + kAhead]].fail]);
      if (i + kAhead / 2 < level.size()) {
        const Node& link = nodes_[nodes_[level[i + kAhead / 2]].fail];
        if (link.edges > 1) {
          prefetch(&edge_bytes_[link.first_edge]);
          prefetch(&edge_targets_[link.first_edge]);
        }
      }
      for_each_edge(nodes_[level[i]], [&](unsigned char byte, uint32_t target) {
        // Where the text of the parent's link followed by the byte goes: as `step`.
        uint32_t fail = nodes_[level[i]].fail;
        while (true) {
          if (const uint32_t c = child(fail, byte); c != kNone) {
            fail = c;
            break;
          }
          if (fail == kRoot) break;
          fail = nodes_[fail].fail;
        }
        Node& added = nodes_[target];
        added.fail = fail;
        if (added.longest == 0) added.longest = nodes_[fail].longest;
        deeper.push_back(target);
      });
    }
    level.swap(deeper);
  }
}

}  // namespace qo
