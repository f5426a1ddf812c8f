#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qo::platform {

// Sets `name` to `value` for this process and the helper processes its libraries start on their own
// (the web view's), but for no child this program starts: the readers below leave it out and
// `spawn_child` does not pass it on. A variable that is already set is left as it is, and passed
// on. Call before any other thread starts.
void set_for_own_processes(std::string_view name, std::string_view value);

// The running process's variable `name` (exact name, as this host compares them), when it is set
// and its value is valid UTF-8 text.
std::optional<std::string> process_env(std::string_view name);

// Every variable of the running process whose name and value are valid UTF-8 text, in the order
// the process holds them (without those of `set_for_own_processes`).
std::vector<std::pair<std::string, std::string>> process_environment();

// Every "NAME=value" entry of the running process as it holds them, whatever their encoding: what
// a child inherits (without those of `set_for_own_processes`).
std::vector<std::string> raw_process_environment();

// Whether `set_for_own_processes` has set any variable, so that a child may not simply inherit
// the running process's environment.
bool has_own_process_variables();

}  // namespace qo::platform
