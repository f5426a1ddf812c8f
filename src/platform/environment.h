#pragma once

// The variables the program reads and hands on to its children: the running process's own in the
// program, a set held in memory in tests of the logic above them.

#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qo::platform {

class Environment {
 public:
  virtual ~Environment() = default;

  // The variable `name` (exact name, as this host compares them), when it is set and its value is
  // valid UTF-8 text.
  virtual std::optional<std::string> get(std::string_view name) const = 0;

  // Every variable whose name and value are valid UTF-8 text, in the order they are held.
  virtual std::vector<std::pair<std::string, std::string>> list() const = 0;

  // Every "NAME=value" entry as held, whatever its encoding: what a child inherits.
  virtual std::vector<std::string> raw() const = 0;
};

// The running process's environment, read on every call.
class HostEnvironment final : public Environment {
 public:
  std::optional<std::string> get(std::string_view name) const override;
  std::vector<std::pair<std::string, std::string>> list() const override;
  std::vector<std::string> raw() const override;
};

// The running process's environment, shared by everything that has no other given to it.
std::shared_ptr<const Environment> host_environment();

// Sets `name` to `value` for this process and the helper processes its libraries start on their own
// (the web view's), but for no child this program starts: the host environment's `list` and `raw`
// leave it out. A variable that is already set is left as it is, and passed on. Call before any
// other thread starts.
void set_for_own_processes(std::string_view name, std::string_view value);

// Variables held in memory, in the order they were first set. A value may hold any bytes; `get`
// and `list` leave out what is not valid UTF-8, as the host's do.
class MemoryEnvironment final : public Environment {
 public:
  MemoryEnvironment() = default;
  MemoryEnvironment(std::initializer_list<std::pair<std::string, std::string>> vars);

  std::optional<std::string> get(std::string_view name) const override;
  std::vector<std::pair<std::string, std::string>> list() const override;
  std::vector<std::string> raw() const override;

  // Sets `name`, keeping its place when it was already set.
  void set(std::string_view name, std::string value);
  void set(std::string_view name, const char* value) { set(name, std::string(value)); }
  // Sets `name` to `value`, or removes it when `value` is absent.
  void set(std::string_view name, std::optional<std::string> value);
  void unset(std::string_view name);

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> vars_;
};

}  // namespace qo::platform
