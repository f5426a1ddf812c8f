#pragma once

// The JSON document of every reader and writer: its parser and printer, and the texts of reading
// errors, which every reader shares (also the hand-written readers of special cases).

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace qo::json {

using Value = nlohmann::ordered_json;

// How an offending value is named inside an error: `string "abc"`, integer `-1`, floating point
// `30.0`, boolean `true`, null, sequence, map.
std::string describe_value(const Value& value);
std::string invalid_type(const Value& value, std::string_view expected);
std::string invalid_value(const Value& value, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view field);
std::string duplicate_field(std::string_view field);
// "unknown variant `x`, expected `a` or `b`" / "expected one of `a`, `b`, `c`".
std::string unknown_variant(std::string_view name, const std::string_view* names,
                            std::size_t count);

// The same errors about a document that may hold a secret no mask knows yet (a password typed into
// the wrong field): the offending value named by its kind alone (string, integer, floating point,
// boolean, null, sequence, map), a name that is no variant not quoted.
std::string value_kind(const Value& value);
std::string invalid_type_of_kind(const Value& value, std::string_view expected);
std::string invalid_value_of_kind(const Value& value, std::string_view expected);
std::string unknown_variant_unquoted(const std::string_view* names, std::size_t count);

// Compact text of a value; never throws: ill-formed UTF-8 in texts is replaced by U+FFFD.
std::string dump(const Value& value);

// A JSON document parsed from text. A syntax error is AppError::serde with the parser's own
// description of where and what went wrong, without its excerpt of the text (the text may be a
// file holding a secret no mask knows yet); so is nesting deeper than 128 levels, which no
// document of ours needs.
Result<Value> parse(std::string_view text);

// How a reader visits an object's members. Settings are read in document order, so the first
// error is the first one in the file. The records the page sends back are read key by key in
// ascending byte order, so the error does not depend on how the page happened to order its
// members. In either order a record refuses a field given twice, except the records read as the
// JSON value their text makes (the settings at every depth, a telemetry event, the diagnosis
// words): of a key given twice they read the later value, in document order where the key first
// stands. A map of texts keeps the later value of a repeated key.
enum class MemberOrder { Document, Sorted };

}  // namespace qo::json
