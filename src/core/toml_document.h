#pragma once

// TOML text (a config.toml) read into its tables. The library reads and keeps a table of every key
// level in one call per level, so a dotted key or table name of a great many parts would exhaust
// the stack: key paths deeper than a limit are refused before the library sees the text. Arrays
// and inline tables are held to a depth by the library itself. The library also builds a node for
// every key level and every value, each costing it time and a few hundred bytes: a text that would
// make more than a plain file of the size bound makes is refused before it sees the text too.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <toml++/toml.h>

namespace qo {

// The most key levels a path may have, the parts of a table's name and of a dotted key counted
// together with the further parts of dotted keys inside inline tables below them: a config.toml
// needs a handful.
inline constexpr std::size_t kMaxTomlKeyDepth = 128;

// The most key parts and values a text may hold, counted as written: each part of a key or a
// table's name, each value, and each array or inline table and every item after the first in an
// array. A config.toml needs a few hundred; a 4 MiB file of plain "key = value" lines holds about
// 300,000, while 4 MiB of keys 120 levels deep would hold 2 million (and take the library seconds
// and half a gigabyte).
inline constexpr std::size_t kMaxTomlNodes = std::size_t{1} << 19;

struct ParsedToml {
  std::optional<toml::table> table;
  // Why the text is not valid TOML, with where: "<description> (line 3, column 7)".
  std::string error;
};

ParsedToml parse_toml(std::string_view text);

}  // namespace qo
