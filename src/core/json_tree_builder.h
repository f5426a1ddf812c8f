#pragma once

// Builds a JSON document from text the way the record reader needs it: an object keeps every
// member as written, a repeated key included, so that reading a record can refuse it.

#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace qo::json {

// The document, or the parser's description of the first syntax error (the text of its
// exception, "[json.exception...] " tag included).
std::variant<nlohmann::ordered_json, std::string> build_tree(std::string_view text);

}  // namespace qo::json
