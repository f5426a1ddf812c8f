#include "core/toml_document.h"

#include <cstdint>
#include <vector>

#include <fmt/format.h>

namespace qo {
namespace {

// Where a byte of the text stands, both counted from 1; a column counts characters.
struct Position {
  std::size_t line = 1;
  std::size_t column = 1;
};

Position position_of(std::string_view text, std::size_t offset) {
  Position at;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\n') {
      ++at.line;
      at.column = 1;
    } else if ((byte & 0xC0) != 0x80) {
      ++at.column;
    }
  }
  return at;
}

// The offset just past the string that opens at `at` (a quote), or where an unended one-line
// string stops: at its line's end, where the library stops reading too.
std::size_t string_end(std::string_view text, std::size_t at) {
  const char quote = text[at];
  const bool escapes = quote == '"';
  const std::string_view three = quote == '"' ? "\"\"\"" : "'''";
  const bool multi_line = text.substr(at, 3) == three;
  std::size_t i = at + (multi_line ? 3 : 1);
  while (i < text.size()) {
    const char c = text[i];
    if (escapes && c == '\\') {
      i += 2;
    } else if (!multi_line && c == '\n') {
      return i;
    } else if (c != quote) {
      ++i;
    } else if (!multi_line) {
      return i + 1;
    } else if (text.substr(i, 3) == three) {
      // Up to two quotes before the closing three belong to the text.
      std::size_t run = 0;
      while (i + run < text.size() && text[i + run] == quote && run < 5) ++run;
      return i + run;
    } else {
      ++i;
    }
  }
  return text.size();
}

std::size_t line_end(std::string_view text, std::size_t at) {
  const std::size_t end = text.find('\n', at);
  return end == std::string_view::npos ? text.size() : end;
}

// What the text at hand is: a key (before its "="), a table's name in brackets, or a value.
enum class Reading { Key, TableName, Value };

// An array or inline table not yet closed, and the key levels above what it holds.
// Kept small: a file may leave a great many of them open. The levels never pass the limit.
struct Open {
  char closer;
  std::uint16_t levels;
};
static_assert(kMaxTomlKeyDepth <= UINT16_MAX);

// Where a text first passes a bound, and which.
struct PastBound {
  std::size_t at = 0;
  std::string what;
};

// Where a key path first goes deeper than the limit, or the key parts and values first number more
// than theirs, if either does. One pass without recursion: strings and comments are stepped over,
// a table's name sets the levels of the keys below it, and a dotted key inside an inline table
// adds its further parts to the levels above it (the inline tables themselves are held to a depth
// by the library).
std::optional<PastBound> past_bounds_at(std::string_view text) {
  std::vector<Open> open;
  Reading reading = Reading::Key;
  bool array_of_tables = false;
  std::size_t table_levels = 0;  // of the table the last name in brackets opened
  std::size_t above = 0;         // levels above the key being read
  std::size_t dots = 0;          // in the key or name being read
  std::size_t value_levels = 0;  // above what the value being read holds
  const auto start_key = [&](std::size_t levels) {
    reading = Reading::Key;
    above = levels;
    dots = 0;
  };
  std::size_t nodes = 0;
  const auto too_many = [&](std::size_t more) { return (nodes += more) > kMaxTomlNodes; };
  const auto too_deep = [](std::size_t i) {
    return PastBound{i, fmt::format("keys nest deeper than {} levels", kMaxTomlKeyDepth)};
  };
  const auto too_large = [](std::size_t i) {
    return PastBound{i, fmt::format("more than {} keys and values", kMaxTomlNodes)};
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      i = string_end(text, i) - 1;
      continue;
    }
    if (c == '#') {
      i = line_end(text, i) - 1;
      continue;
    }
    if (c == '\n' && open.empty()) {
      start_key(table_levels);
      continue;
    }
    switch (reading) {
      case Reading::TableName:
        if (c == '.' || c == ']') {
          if (c == '.') ++dots;
          table_levels = dots + 1 + (array_of_tables ? 1 : 0);
          if (table_levels > kMaxTomlKeyDepth) return too_deep(i);
          if (too_many(1)) return too_large(i);
          if (c == ']') reading = Reading::Value;  // what follows on the line is no key
        }
        break;
      case Reading::Key:
        if (c == '.' || c == '=') {
          if (c == '.') ++dots;
          value_levels = above + dots + (open.empty() ? 1 : 0);
          if (value_levels > kMaxTomlKeyDepth) return too_deep(i);
          // A part of the key, and at "=" its value too.
          if (too_many(c == '=' ? 2 : 1)) return too_large(i);
          if (c == '=') reading = Reading::Value;
        } else if (c == '[' && open.empty()) {
          array_of_tables = i + 1 < text.size() && text[i + 1] == '[';
          if (array_of_tables) ++i;
          reading = Reading::TableName;
          dots = 0;
        } else if (c == '}' && !open.empty()) {
          open.pop_back();
          if (!open.empty()) value_levels = open.back().levels;
          reading = Reading::Value;
        }
        break;
      case Reading::Value:
        if (c == '[' || c == '{') {
          if (too_many(1)) return too_large(i);
          open.push_back({c == '[' ? ']' : '}', static_cast<std::uint16_t>(value_levels)});
          if (c == '{') start_key(value_levels);
        } else if ((c == ']' || c == '}') && !open.empty()) {
          open.pop_back();
          if (!open.empty()) value_levels = open.back().levels;
        } else if (c == ',' && !open.empty()) {
          value_levels = open.back().levels;
          if (open.back().closer == '}') {
            start_key(value_levels);
          } else if (too_many(1)) {
            return too_large(i);  // the array's next item
          }
        }
        break;
    }
  }
  return std::nullopt;
}

}  // namespace

ParsedToml parse_toml(std::string_view text) {
  if (const std::optional<PastBound> past = past_bounds_at(text)) {
    const Position where = position_of(text, past->at);
    return {std::nullopt,
            fmt::format("{} (line {}, column {})", past->what, where.line, where.column)};
  }
  const auto describe = [](const toml::parse_error& e) {
    return fmt::format("{} (line {}, column {})", e.description(), e.source().begin.line,
                       e.source().begin.column);
  };
#if TOML_EXCEPTIONS
  try {
    return {toml::parse(text), {}};
  } catch (const toml::parse_error& e) {
    return {std::nullopt, describe(e)};
  }
#else
  toml::parse_result parsed = toml::parse(text);
  if (!parsed) return {std::nullopt, describe(parsed.error())};
  return {std::move(parsed).table(), {}};
#endif
}

}  // namespace qo
