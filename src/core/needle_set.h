#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qo {

// The needles as one automaton (Aho-Corasick): one pass over a text finds, at every byte, the
// longest needle that ends there, whatever the number of needles.
class NeedleSet {
 public:
  explicit NeedleSet(std::span<const std::string> needles);

  // Calls found(end, length) for each end of a needle in `bytes`: `end` is the index just past
  // it, `length` that of the longest needle ending there.
  template <class Found>
  void scan(std::string_view bytes, Found&& found) const {
    uint32_t node = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      node = step(node, static_cast<unsigned char>(bytes[i]));
      if (longest_[node] != 0) found(i + 1, longest_[node]);
    }
  }

 private:
  // An edge as a non-zero number (0 marks a free slot) and its first slot.
  static uint64_t edge(uint32_t node, unsigned char byte) {
    return (uint64_t{node} << 8 | byte) + 1;
  }
  std::size_t first_slot(uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & (slots_.size() - 1);
  }

  uint32_t add_node(uint32_t parent, unsigned char byte, uint32_t depth);
  uint32_t add_child(uint32_t node, unsigned char byte);

  std::optional<uint32_t> child(uint32_t node, unsigned char byte) const {
    if (node == 0) return root_[byte] != 0 ? std::optional<uint32_t>(root_[byte]) : std::nullopt;
    const uint64_t key = edge(node, byte);
    for (std::size_t slot = first_slot(key);; slot = (slot + 1) & (slots_.size() - 1)) {
      if (slots_[slot].first == key) return slots_[slot].second;
      if (slots_[slot].first == 0) return std::nullopt;
    }
  }

  uint32_t step(uint32_t node, unsigned char byte) const {
    while (true) {
      if (const std::optional<uint32_t> next = child(node, byte)) return *next;
      if (node == 0) return 0;
      node = fail_[node];
    }
  }

  // Each node's failure link in order of depth, so a shorter node is linked before a longer one.
  void link_failures();

  std::array<uint32_t, 256> root_{};
  // The other edges, in a table of open addressing at most half full.
  std::vector<std::pair<uint64_t, uint32_t>> slots_;
  std::vector<uint32_t> parent_;
  std::vector<unsigned char> byte_;
  std::vector<uint32_t> depth_;
  std::vector<uint32_t> fail_;
  // The length of the longest needle that ends the node's text; 0 for none.
  std::vector<uint32_t> longest_;
};

}  // namespace qo
