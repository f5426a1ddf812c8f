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

// What every reader of events shares: the parser's description of the first syntax error, which
// ends the reading. A reader derives from it and adds the parser's other event functions (null,
// boolean, number_integer, number_unsigned, number_float, string, binary, start_object, key,
// end_object, start_array, end_array), each answering true to go on.
struct EventReader {
  using number_integer_t = Value::number_integer_t;
  using number_unsigned_t = Value::number_unsigned_t;
  using number_float_t = Value::number_float_t;
  using string_t = Value::string_t;
  using binary_t = Value::binary_t;

  std::optional<std::string> syntax_error;

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    syntax_error = error.what();
    return false;
  }
};

namespace detail {

// The refusal of a text whose nesting passes the depth limit, made before any event.
std::optional<AppError> too_deep(std::string_view text);
// A syntax error in the words of `parse`, from the parser's own description.
AppError syntax_error(std::string_view message);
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
      return detail::syntax_error(reader.syntax_error.value_or("the reading stopped"));
    }
  } catch (const nlohmann::json::exception& e) {
    return detail::syntax_error(e.what());
  }
  if (auto nul = detail::raw_nul(text)) return *nul;
  return {};
}

}  // namespace qo::json
