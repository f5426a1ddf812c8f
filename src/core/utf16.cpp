#include "core/utf16.h"

#include <algorithm>

#include "core/utf8.h"

namespace qo {
namespace {

enum class Order { Little, Big };

std::vector<uint16_t> units_of(std::string_view bytes, Order order) {
  std::vector<uint16_t> units;
  units.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    units.push_back(order == Order::Little ? static_cast<uint16_t>(first | (second << 8))
                                           : static_cast<uint16_t>((first << 8) | second));
  }
  return units;
}

// The order of UTF-16 written without a mark: the side of each unit where its NULs stand.
std::optional<Order> order_by_nuls(std::string_view bytes) {
  if (bytes.size() < 2 || bytes.size() % 2 != 0) return std::nullopt;
  std::size_t high_zero = 0;  // units whose second byte is NUL
  std::size_t low_zero = 0;   // units whose first byte is NUL
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const bool first = bytes[i] == '\0';
    const bool second = bytes[i + 1] == '\0';
    if (first && second) return std::nullopt;  // U+0000 is no character of a text file
    high_zero += second ? 1 : 0;
    low_zero += first ? 1 : 0;
  }
  const std::size_t units = bytes.size() / 2;
  if (low_zero == 0 && high_zero * 2 >= units) return Order::Little;
  if (high_zero == 0 && low_zero * 2 >= units) return Order::Big;
  return std::nullopt;
}

// How bytes lay out UTF-16: the order of its units and the length of the byte-order mark before
// them. Without a mark, the order is told by the NULs of `counted` (the bytes, or their head).
struct Layout {
  Order order;
  std::size_t mark = 0;
};

std::optional<Layout> utf16_layout(std::string_view bytes, std::string_view counted) {
  if (bytes.starts_with("\xFF\xFE")) return Layout{Order::Little, 2};
  if (bytes.starts_with("\xFE\xFF")) return Layout{Order::Big, 2};
  if (const auto order = order_by_nuls(counted)) return Layout{*order, 0};
  return std::nullopt;
}

}  // namespace

std::string decode_utf16_lossy(const std::vector<uint16_t>& units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    uint32_t cp = units[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    append_utf8(out, cp);
  }
  return out;
}

std::optional<std::string> utf16_file_text(std::string_view bytes) {
  const std::optional<Layout> layout = utf16_layout(bytes, bytes);
  if (!layout) return std::nullopt;
  return decode_utf16_lossy(units_of(bytes.substr(layout->mark), layout->order));
}

FileText file_text(std::string bytes) {
  if (auto decoded = utf16_file_text(bytes)) return {std::move(*decoded), false};
  if (is_valid_utf8(bytes)) return {std::move(bytes), true};
  return {decode_utf8_lossy(bytes), false};
}

std::string FileTextPieces::add(std::string_view bytes) {
  held_.append(bytes);
  if (kind_ == Kind::Undecided) {
    if (held_.size() < kHeadBytes) return {};
    decide();
  }
  return decode(false);
}

std::string FileTextPieces::finish() {
  if (kind_ == Kind::Undecided) decide();
  return decode(true);
}

void FileTextPieces::decide() {
  const std::string_view head =
      std::string_view(held_).substr(0, std::min(held_.size(), kHeadBytes) / 2 * 2);
  const std::optional<Layout> layout = utf16_layout(held_, head);
  if (!layout) {
    kind_ = Kind::Utf8;
    return;
  }
  kind_ = layout->order == Order::Little ? Kind::Utf16Little : Kind::Utf16Big;
  held_.erase(0, layout->mark);
}

std::string FileTextPieces::decode(bool last) {
  std::size_t cut = held_.size();
  if (kind_ == Kind::Utf8) {
    // A sequence that the bytes to come may complete waits for them: the byte that begins it
    // begins a character whatever comes before it.
    if (!last) {
      for (std::size_t back = 1; back <= std::min<std::size_t>(3, held_.size()); ++back) {
        const auto byte = static_cast<unsigned char>(held_[held_.size() - back]);
        if (byte >= 0xC0) cut = held_.size() - back;
        if (byte < 0x80 || byte >= 0xC0) break;
      }
    }
    std::string text = decode_utf8_lossy(std::string_view(held_).substr(0, cut));
    held_.erase(0, cut);
    return text;
  }
  const Order order = kind_ == Kind::Utf16Little ? Order::Little : Order::Big;
  if (!last) {
    // Whole units only, and a high surrogate waits for the low one that may follow it.
    cut = cut / 2 * 2;
    if (cut >= 2) {
      const auto unit = units_of(std::string_view(held_).substr(cut - 2, 2), order).front();
      if (unit >= 0xD800 && unit <= 0xDBFF) cut -= 2;
    }
  }
  std::string text = decode_utf16_lossy(units_of(std::string_view(held_).substr(0, cut), order));
  held_.erase(0, last ? held_.size() : cut);
  return text;
}

}  // namespace qo
