#pragma once

// A JSON document read as the parser's stream of events, for a reader that builds a structure of
// its own without first building the document's tree: a large document is then read in one pass
// over its text, and only what the reader keeps is ever allocated. The rules and the error texts
// are those of `parse` (json_value.h), which reads through it too.

#include <concepts>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json_value.h"
#include "core/result.h"

namespace qo::json {

// The parser's first syntax error: its description, the byte offset where it stopped and the text
// it last read, which the description quotes.
struct SyntaxFault {
  std::string description;
  std::size_t at = 0;
  std::string last_read;
};

// What every reader of events shares: the first syntax error, which ends the reading. A reader
// derives from it and adds the parser's other event functions (null, boolean, number_integer,
// number_unsigned, number_float, string, binary, start_object, key, end_object, start_array,
// end_array), each answering true to go on.
struct EventReader {
  using number_integer_t = Value::number_integer_t;
  using number_unsigned_t = Value::number_unsigned_t;
  using number_float_t = Value::number_float_t;
  using string_t = Value::string_t;
  using binary_t = Value::binary_t;

  std::optional<SyntaxFault> syntax_fault;

  bool parse_error(std::size_t at, const std::string& last_read,
                   const nlohmann::detail::exception& error) {
    syntax_fault = SyntaxFault{error.what(), at, last_read};
    return false;
  }
};

namespace detail {

// The refusal of a text whose nesting passes the depth limit, made before any event.
std::optional<AppError> too_deep(std::string_view text);
// A syntax error of `text` in the words of `parse`: where and what, from the parser's description
// without the excerpt of the text it quotes (a file's text, perhaps a secret).
AppError syntax_error(std::string_view text, const SyntaxFault& fault);
// The refusal of a raw NUL byte in a text that the parser read without a fault before it.
std::optional<AppError> raw_nul(std::string_view text);

}  // namespace detail

// Hands the events of the document `text` to `reader` in document order. A text nested deeper than
// 128 levels gives no event; a syntax error (or a raw NUL byte) is this function's answer,
// AppError::serde with the texts of `parse`, after the events up to it.
template <class Reader>
requires std::derived_from<Reader, EventReader> Status read_events(std::string_view text,
                                                                   Reader& reader) {
  if (auto deep = detail::too_deep(text)) return *deep;
  try {
    if (!Value::sax_parse(text.begin(), text.end(), &reader)) {
      return detail::syntax_error(
          text, reader.syntax_fault.value_or(SyntaxFault{.description = "the reading stopped"}));
    }
  } catch (const nlohmann::json::exception& e) {
    return detail::syntax_error(text, SyntaxFault{.description = e.what()});
  }
  if (auto nul = detail::raw_nul(text)) return *nul;
  return {};
}

}  // namespace qo::json
