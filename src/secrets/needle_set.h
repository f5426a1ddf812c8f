#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qo {

// The needles as one automaton (Aho-Corasick): one pass over a text finds, at every byte, the
// longest needle that ends there, whatever the number of needles. Building it takes time and room
// linear in the needles' total length (a few words a byte: a key of many megabytes is a long chain
// of nodes with one child each), scanning time linear in the text's length.
class NeedleSet {
 public:
  explicit NeedleSet(std::span<const std::string> needles);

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
  // No child or no further sibling: the root is nobody's child, so its number marks the end.
  static constexpr uint32_t kNone = 0;

  std::optional<uint32_t> child(uint32_t node, unsigned char byte) const {
    if (node == kRoot) {
      return root_[byte] != kNone ? std::optional<uint32_t>(root_[byte]) : std::nullopt;
    }
    for (uint32_t c = nodes_[node].first_child; c != kNone; c = nodes_[c].next_sibling) {
      if (nodes_[c].byte == byte) return c;
    }
    return std::nullopt;
  }

  uint32_t step(uint32_t node, unsigned char byte, std::size_t& work) const {
    while (true) {
      ++work;
      if (const std::optional<uint32_t> next = child(node, byte)) return *next;
      if (node == kRoot) return kRoot;
      node = nodes_[node].fail;
    }
  }

  uint32_t add_child(uint32_t node, unsigned char byte);
  // Each node's failure link in breadth-first order, so a shorter node is linked before a longer
  // one.
  void link_failures();

  struct Node {
    uint32_t first_child = kNone;
    uint32_t next_sibling = kNone;  // the next child of the same parent
    uint32_t fail = kRoot;
    // The length of the longest needle that ends the node's text; 0 for none.
    uint32_t longest = 0;
    unsigned char byte = 0;  // of the edge from the parent
  };

  // The root's children by byte; the other nodes keep theirs as a list, most nodes having one.
  std::array<uint32_t, 256> root_{};
  std::vector<Node> nodes_;
};

}  // namespace qo
