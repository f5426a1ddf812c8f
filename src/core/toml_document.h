#pragma once

// TOML text (a config.toml) read into its tables. The library reads and keeps a table of every key
// level in one call per level, so a dotted key or table name of a great many parts would exhaust
// the stack: key paths deeper than a limit are refused before the library sees the text. Arrays
// and inline tables are held to a depth by the library itself.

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

struct ParsedToml {
  std::optional<toml::table> table;
  // Why the text is not valid TOML, with where: "<description> (line 3, column 7)".
  std::string error;
};

ParsedToml parse_toml(std::string_view text);

}  // namespace qo
