#pragma once

// Builds a JSON document from the parser's events the way the record reader needs it: an object
// keeps every member as written, a repeated key included, so that reading a record can refuse it.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json_events.h"

namespace qo::json {

// Unlike the library's own builder, a member whose key is already in its object is added beside
// it instead of replacing it.
class TreeBuilder : public EventReader {
 public:
  using Value = nlohmann::ordered_json;

  bool null() { return add(Value(nullptr)); }
  bool boolean(bool value) { return add(Value(value)); }
  bool number_integer(number_integer_t value) { return add(Value(value)); }
  bool number_unsigned(number_unsigned_t value) { return add(Value(value)); }
  bool number_float(number_float_t value, const string_t&) { return add(Value(value)); }
  bool string(string_t& value) { return add(Value(std::move(value))); }
  bool binary(binary_t& value) { return add(Value::binary(std::move(value))); }

  bool start_object(std::size_t) { return open(Value::object()); }
  bool key(string_t& name) {
    key_ = std::move(name);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Value::array()); }
  bool end_array() { return close(); }

  // The document read.
  Value take_root() { return std::move(root_); }

 private:
  // Places a value where the document is at and answers where it now lives.
  Value* place(Value value);
  bool add(Value value) {
    place(std::move(value));
    return true;
  }
  bool open(Value container) {
    open_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  Value root_;
  std::vector<Value*> open_;
  std::string key_;
};

}  // namespace qo::json
