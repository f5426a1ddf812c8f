/*
 * Puts each parsed value into the innermost open container and returns its address, which stays
 * valid because a parent grows only after its open child closes.
 */
#include "core/json_tree_builder.h"

#include <utility>

namespace qo::json {

TreeBuilder::Value* TreeBuilder::place(Value value) {
  if (open_.empty()) {
    root_ = std::move(value);
    return &root_;
  }
  Value& parent = *open_.back();
  if (parent.is_array()) {
    parent.push_back(std::move(value));
    return &parent.back();
  }
  // Appending to the member list directly skips the key lookup that would drop a repeated key.
  auto& members = *parent.get_ptr<Value::object_t*>();
  members.emplace_back(std::move(key_), std::move(value));
  return &members.back().second;
}

}  // namespace qo::json
