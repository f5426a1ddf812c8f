/*
 * Keeps environment variables in a list in memory, guarded by one mutex. Setting a name that is
 * already there replaces its value, so a name occurs once and a lookup may stop at its first
 * match. A value that is not valid UTF-8 is stored as given, but `get` and `list` pass it over and
 * `raw` alone shows it.
 */
#include <algorithm>

#include "core/utf8.h"
#include "platform/environment.h"

namespace qo::platform {

MemoryEnvironment::MemoryEnvironment(
    std::initializer_list<std::pair<std::string, std::string>> vars) {
  // Going through `set` settles duplicates: A=1, B=2, A=3 ends as A=3, B=2.
  for (const auto& [name, value] : vars) set(name, value);
}

std::optional<std::string> MemoryEnvironment::get(std::string_view name) const {
  std::lock_guard lock(mutex_);
  for (const auto& [key, value] : vars_) {
    if (key == name) return is_valid_utf8(value) ? std::optional(value) : std::nullopt;
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> MemoryEnvironment::list() const {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::string, std::string>> vars;
  for (const auto& [name, value] : vars_) {
    if (is_valid_utf8(name) && is_valid_utf8(value)) vars.emplace_back(name, value);
  }
  return vars;
}

std::vector<std::string> MemoryEnvironment::raw() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> entries;
  entries.reserve(vars_.size());
  for (const auto& [name, value] : vars_) entries.push_back(name + "=" + value);
  return entries;
}

void MemoryEnvironment::set(std::string_view name, std::string value) {
  std::lock_guard lock(mutex_);
  auto it =
      std::find_if(vars_.begin(), vars_.end(), [&](const auto& var) { return var.first == name; });
  if (it != vars_.end()) {
    it->second = std::move(value);
  } else {
    vars_.emplace_back(std::string(name), std::move(value));
  }
}

void MemoryEnvironment::set(std::string_view name, std::optional<std::string> value) {
  // No lock is taken here, because the `set` or `unset` called takes it.
  if (value) {
    set(name, std::move(*value));
  } else {
    unset(name);
  }
}

void MemoryEnvironment::unset(std::string_view name) {
  std::lock_guard lock(mutex_);
  std::erase_if(vars_, [&](const auto& var) { return var.first == name; });
}

}  // namespace qo::platform
