/*
 * Reads the process environment for the rest of the program and keeps a list of the names the
 * program set itself. `set_for_own_processes` adds to that list, and `list` and `raw` leave those
 * names out, while `get` still answers them. `environ` is read anew at each call, so nothing here
 * caches a value.
 */
#include <algorithm>
#include <cstdlib>

#include "core/utf8.h"
#include "platform/environment.h"

extern char** environ;

// The one place the program reads its own process environment.

namespace qo::platform {
namespace {

// The names `set_for_own_processes` set; written before other threads start, read-only after.
std::vector<std::string>& own_names() {
  static std::vector<std::string> names;
  return names;
}

bool is_own(std::string_view name) {
  const auto& names = own_names();
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

void set_for_own_processes(std::string_view name, std::string_view value) {
  const std::string key(name);
  // A variable that already exists keeps its value and is not recorded, so `list` and `raw` go on
  // showing it.
  if (std::getenv(key.c_str()) != nullptr) return;
  ::setenv(key.c_str(), std::string(value).c_str(), 0);
  own_names().push_back(key);
}

std::optional<std::string> HostEnvironment::get(std::string_view name) const {
  const std::string key(name);
  const char* value = std::getenv(key.c_str());
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::vector<std::pair<std::string, std::string>> HostEnvironment::list() const {
  std::vector<std::pair<std::string, std::string>> vars;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    const auto eq = text.find('=');
    // An entry with no "=" or with an empty name ("=x") has no name to list.
    if (eq == std::string_view::npos || eq == 0) continue;
    std::string_view name = text.substr(0, eq);
    if (is_own(name)) continue;
    std::string_view value = text.substr(eq + 1);
    if (!is_valid_utf8(name) || !is_valid_utf8(value)) continue;
    vars.emplace_back(std::string(name), std::string(value));
  }
  return vars;
}

std::vector<std::string> HostEnvironment::raw() const {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    // Without an "=", `find` gives `npos` and the whole entry is compared as the name. Bytes that
    // are not UTF-8 are kept here, unlike in `list`.
    if (is_own(text.substr(0, text.find('=')))) continue;
    entries.emplace_back(text);
  }
  return entries;
}

std::shared_ptr<const Environment> host_environment() {
  static const auto environment = std::make_shared<const HostEnvironment>();
  return environment;
}

}  // namespace qo::platform
