#include "core/json_events.h"

#include <fmt/format.h>

namespace qo::json::detail {
namespace {

// Deeper documents are refused before the parser reads them: our records are a few levels deep,
// and a limit keeps copying and writing a hostile document from exhausting the stack.
constexpr std::size_t kMaxDepth = 128;

// Position (line, column) of byte `offset`, both counted from 1.
std::pair<std::size_t, std::size_t> line_and_column(std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  std::size_t column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return {line, column};
}

// The byte offset where nesting first goes deeper than the limit, if it does.
std::optional<std::size_t> too_deep_at(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return i;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<AppError> too_deep(std::string_view text) {
  const auto at = too_deep_at(text);
  if (!at) return std::nullopt;
  const auto [line, column] = line_and_column(text, *at);
  return AppError::serde(
      fmt::format("recursion limit exceeded at line {}, column {}", line, column));
}

AppError syntax_error(std::string_view text, const SyntaxFault& fault) {
  std::string_view message = fault.description;
  // Drop the parser's "[json.exception.parse_error.101] " tag; the rest is its description.
  if (message.starts_with("[json.exception.")) {
    if (const auto end = message.find("] "); end != std::string_view::npos) {
      message.remove_prefix(end + 2);
    }
  }
  // A number too large names no place of its own, only the number read.
  if (message.starts_with("number overflow")) {
    const auto [line, column] = line_and_column(text, fault.at > 0 ? fault.at - 1 : 0);
    return AppError::serde(
        fmt::format("parse error at line {}, column {}: number overflow", line, column));
  }
  // "...; last read: '<what it read>'; expected ...": what it read goes, what it expected stays.
  constexpr std::string_view kExcerpt = "; last read: '";
  const auto excerpt = message.find(kExcerpt);
  if (excerpt == std::string_view::npos) return AppError::serde(std::string(message));
  std::string shown(message.substr(0, excerpt));
  const std::string_view after = message.substr(excerpt + kExcerpt.size());
  // Unless the excerpt is exactly the text the parser says it read, nothing after it is kept.
  if (!fault.last_read.empty() && after.starts_with(fault.last_read) &&
      after.substr(fault.last_read.size()).starts_with('\'')) {
    shown += after.substr(fault.last_read.size() + 1);
  }
  return AppError::serde(std::move(shown));
}

std::optional<AppError> raw_nul(std::string_view text) {
  // The parser takes a NUL byte for the end of the text, so a complete value followed by one
  // would pass with everything after it dropped. JSON text never holds a raw NUL (not even in a
  // string), and a parse that got this far met no fault before it: the NUL is the first fault.
  const auto nul = text.find('\0');
  if (nul == std::string_view::npos) return std::nullopt;
  const auto [line, column] = line_and_column(text, nul);
  return AppError::serde(
      fmt::format("parse error at line {}, column {}: syntax error while parsing value - "
                  "unexpected NUL character; expected end of input",
                  line, column));
}

}  // namespace qo::json::detail
