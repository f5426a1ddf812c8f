#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qo {

// The needles as one automaton (Aho-Corasick): one pass over a text finds, at every byte, the
// longest needle that ends there, whatever the number of needles. Building it takes time and room
// linear in the needles' total length (a few words a byte: a key of many megabytes is a long chain
// of nodes with one child each) and a sort of the needles, scanning time linear in the text's
// length.
class NeedleSet {
 public:
  explicit NeedleSet(std::span<const std::string> needles);
  explicit NeedleSet(std::span<const std::string_view> needles);

  // Calls found(end, length) for each end of a needle in `bytes`: `end` is the index just past
  // it, `length` that of the longest needle ending there. Adds to `work` each step through the
  // automaton (a byte read, a failure link followed): at most twice the text's length, whatever
  // the needles.
  template <class Found>
  void scan(std::string_view bytes, Found&& found, std::size_t& work) const {
    uint32_t node = kRoot;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      node = step(node, static_cast<unsigned char>(bytes[i]), work);
      if (const uint32_t longest = nodes_[node].longest; longest != 0) found(i + 1, longest);
    }
  }
  template <class Found>
  void scan(std::string_view bytes, Found&& found) const {
    std::size_t work = 0;
    scan(bytes, found, work);
  }

 private:
  static constexpr uint32_t kRoot = 0;
  // No child: the root is nobody's child, so its number marks none.
  static constexpr uint32_t kNone = 0;
  // Edge bytes compared at once.
  static constexpr std::size_t kEdgeBlock = 16;

  struct Node {
    uint32_t fail = kRoot;
    // The length of the longest needle that ends the node's text; 0 for none.
    uint32_t longest = 0;
    // The node's edges: with one (most nodes), the child itself and `byte`, read with the node;
    // with more, `edge_bytes_` and `edge_targets_` from `first_edge`.
    uint32_t first_edge = 0;
    uint16_t edges = 0;
    unsigned char byte = 0;
  };

  uint32_t child(uint32_t node, unsigned char byte) const {
    if (node == kRoot) return root_[byte];
    const Node& n = nodes_[node];
    if (n.edges == 1) return n.byte == byte ? n.first_edge : kNone;
    const std::size_t at = find_edge(n.first_edge, n.edges, byte);
    return at < n.edges ? edge_targets_[n.first_edge + at] : kNone;
  }

  // Calls edge(byte, child) for each edge of `node`.
  template <class Edge>
  void for_each_edge(const Node& node, Edge&& edge) const {
    if (node.edges == 1) {
      edge(node.byte, node.first_edge);
      return;
    }
    for (uint32_t e = node.first_edge; e < node.first_edge + node.edges; ++e) {
      edge(edge_bytes_[e], edge_targets_[e]);
    }
  }

  // Where `byte` stands among the `count` edge bytes from `first`; `count` when it does not.
  std::size_t find_edge(uint32_t first, uint32_t count, unsigned char byte) const {
    const unsigned char* bytes = edge_bytes_.data() + first;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(byte));
    for (std::size_t at = 0; at < count; at += kEdgeBlock) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
      auto hits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, wanted)));
      if (count - at < kEdgeBlock) hits &= (uint32_t{1} << (count - at)) - 1;
      if (hits != 0) return at + static_cast<std::size_t>(__builtin_ctz(hits));
    }
    return count;
#else
    for (std::size_t at = 0; at < count; ++at) {
      if (bytes[at] == byte) return at;
    }
    return count;
#endif
  }

  uint32_t step(uint32_t node, unsigned char byte, std::size_t& work) const {
    while (true) {
      ++work;
      if (const uint32_t next = child(node, byte); next != kNone) return next;
      if (node == kRoot) return kRoot;
      node = nodes_[node].fail;
    }
  }

  // The trie of the sorted needles.
  void build_trie(std::span<const std::string_view> sorted);
  // The nodes numbered anew for the scan's sake; `parents`, `bytes_in` and `ends` follow.
  static void renumber(std::vector<uint32_t>& parents, std::vector<unsigned char>& bytes_in,
                       std::vector<uint32_t>& ends);
  // Each node's failure link, a level after the other, so a shorter node is linked before a
  // longer one.
  void link_failures();

  // The root's children by byte; the other nodes keep theirs as a short run of edges.
  std::array<uint32_t, 256> root_{};
  std::vector<Node> nodes_;
  // The edges of the nodes of more than one, padded past the last, so that a block of them is read
  // at once wherever a run begins.
  std::vector<unsigned char> edge_bytes_;
  std::vector<uint32_t> edge_targets_;
};

}  // namespace qo
