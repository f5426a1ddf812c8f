#include "process/fresh_env.h"

#include <array>
#include <unordered_map>

#include "core/ascii.h"
#include "core/text.h"

namespace qo::process {
namespace {

using platform::RegistryRoot;

// The variables a new session takes from the program's environment when the registry lacks them.
constexpr std::array<std::string_view, 34> kPerSessionVariables = {
    // The per-session names of a Windows session.
    "USERPROFILE", "USERNAME", "USERDOMAIN", "HOMEDRIVE", "HOMEPATH", "APPDATA", "LOCALAPPDATA",
    "ProgramFiles", "ProgramFiles(x86)", "ProgramData", "ProgramW6432", "SystemRoot", "SystemDrive",
    "windir", "ComSpec", "PATHEXT", "TEMP", "TMP", "OS", "NUMBER_OF_PROCESSORS",
    "PROCESSOR_ARCHITECTURE", "PUBLIC", "ALLUSERSPROFILE",
    // What a session on this host carries that npm and the tools need to run at all.
    "HOME", "USER", "LOGNAME", "LANG", "LC_ALL", "TMPDIR", "DISPLAY", "WAYLAND_DISPLAY",
    "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS", "SHELL"};

constexpr int kExpansionPasses = 2;

// The entry of exactly `name`, else the first whose name equals it ignoring ASCII case.
template <class Map>
auto find_entry(Map& env, std::string_view name) {
  if (auto exact = env.find(std::string(name)); exact != env.end()) return exact;
  for (auto it = env.begin(); it != env.end(); ++it) {
    if (iequals_ascii(it->first, name)) return it;
  }
  return env.end();
}

// An environment with its names indexed by their ASCII-lowercased form, each fold pointing at
// its first entry in map order: a name is found as `env_get` finds it in one step, so building
// a session from tens of thousands of values does not walk the map once per value.
class FoldedEnv {
 public:
  explicit FoldedEnv(EnvMap& env) : env_(env) {
    first_.reserve(env.size());
    for (auto it = env.begin(); it != env.end(); ++it)
      first_.emplace(to_lower_ascii(it->first), it);
  }

  EnvMap::iterator find(std::string_view name) const {
    if (auto exact = env_.find(std::string(name)); exact != env_.end()) return exact;
    auto folded = first_.find(to_lower_ascii(name));
    return folded == first_.end() ? env_.end() : folded->second;
  }
  bool contains(std::string_view name) const { return find(name) != env_.end(); }
  std::optional<std::string> get(std::string_view name) const {
    auto it = find(name);
    if (it == env_.end()) return std::nullopt;
    return it->second;
  }

  // As `env_set`.
  void set(std::string_view name, std::string value) {
    if (auto it = find(name); it != env_.end()) {
      it->second = std::move(value);
      return;
    }
    // No entry has this fold, so the new one is the first of it.
    auto added = env_.emplace(std::string(name), std::move(value)).first;
    first_.emplace(to_lower_ascii(name), added);
  }

 private:
  EnvMap& env_;
  std::unordered_map<std::string, EnvMap::iterator> first_;
};

// The PATH of a key's values: the first name in name order equal to "PATH" ignoring case.
std::string path_part(const EnvMap& values) {
  for (const auto& [name, value] : values) {
    if (iequals_ascii(name, "PATH"))
      return std::string(text::trim_of(value, std::string_view(&kPathListSeparator, 1)));
  }
  return {};
}

void merge_without_path(FoldedEnv& env, const EnvMap& values) {
  for (const auto& [name, value] : values) {
    if (iequals_ascii(name, "PATH")) continue;
    env.set(name, value);
  }
}

std::string joined_path(const std::string& machine, const std::string& user) {
  if (!machine.empty() && !user.empty()) return machine + kPathListSeparator + user;
  return machine.empty() ? user : machine;
}

// The machine part of a new session. This host keeps no machine-wide environment of its own: while
// the store holds no such key, what the user's shell handed to the program stands in for it, so a
// new session still gets a PATH. Only a new session does this; the registry readers see no key.
Result<EnvMap> machine_environment(const platform::RegistryStore& store,
                                   const platform::Environment& own) {
  auto machine =
      read_registry_values(store, RegistryRoot::LocalMachine, platform::kMachineEnvironmentKey);
  if (machine.ok() || machine.error().io_code() != std::errc::no_such_file_or_directory) {
    return machine;
  }
  EnvMap stand_in;
  FoldedEnv names(stand_in);
  for (auto& [name, value] : own.list()) {
    if (!names.contains(name)) names.set(name, std::move(value));
  }
  return stand_in;
}

// One expansion pass over `text`, each name looked up through `lookup`, else in `own`.
template <class Lookup>
std::string expand_references(std::string_view text, const Lookup& lookup,
                              const platform::Environment& own) {
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t open = text.find('%', pos);
    if (open == std::string_view::npos) {
      out.append(text.substr(pos));
      return out;
    }
    out.append(text.substr(pos, open - pos));
    const std::size_t close = text.find('%', open + 1);
    if (close == std::string_view::npos) {
      out.append(text.substr(open));
      return out;
    }
    const std::string_view name = text.substr(open + 1, close - open - 1);
    std::optional<std::string> value;
    if (!name.empty()) {
      value = lookup(name);
      if (!value) value = own.get(name);
    }
    if (value) {
      out.append(*value);
      pos = close + 1;
    } else {
      // Not a reference: keep the sign and look at the next one as a possible opening.
      out.push_back('%');
      pos = open + 1;
    }
  }
}

}  // namespace

Result<EnvMap> read_registry_values(const platform::RegistryStore& store, RegistryRoot root,
                                    std::string_view key) {
  auto values = store.list_values(root, key);
  if (!values.ok()) return values.error();
  EnvMap texts;
  for (const auto& entry : *values) {
    if (auto text = entry.value.as_text()) texts.emplace(entry.name, std::move(*text));
  }
  return texts;
}

Result<EnvMap> fresh_session_env(const platform::RegistryStore& store,
                                 const platform::Environment& own) {
  auto machine = machine_environment(store, own);
  if (!machine.ok()) {
    return AppError::other("cannot read machine environment from registry: " +
                           machine.error().text());
  }
  auto user_read =
      read_registry_values(store, RegistryRoot::CurrentUser, platform::kUserEnvironmentKey);
  const EnvMap user = user_read.ok() ? std::move(*user_read) : EnvMap{};

  EnvMap env;
  FoldedEnv names(env);
  merge_without_path(names, *machine);
  merge_without_path(names, user);
  names.set("PATH", joined_path(path_part(*machine), path_part(user)));

  for (std::string_view name : kPerSessionVariables) {
    if (names.contains(name)) continue;
    if (auto value = own.get(name)) names.set(name, std::move(*value));
  }

  for (int pass = 0; pass < kExpansionPasses; ++pass) {
    EnvMap snapshot = env;
    const FoldedEnv before(snapshot);
    const auto lookup = [&before](std::string_view name) { return before.get(name); };
    for (auto& [name, value] : env) {
      if (value.find('%') != std::string::npos) value = expand_references(value, lookup, own);
    }
  }
  return env;
}

std::optional<std::string> env_get(const EnvMap& env, std::string_view name) {
  auto it = find_entry(env, name);
  if (it == env.end()) return std::nullopt;
  return it->second;
}

void env_set(EnvMap& env, std::string_view name, std::string value) {
  if (auto it = find_entry(env, name); it != env.end()) {
    it->second = std::move(value);
  } else {
    env.emplace(std::string(name), std::move(value));
  }
}

std::string expand_env_references(std::string_view text, const EnvMap& snapshot,
                                  const platform::Environment& own) {
  return expand_references(
      text, [&snapshot](std::string_view name) { return env_get(snapshot, name); }, own);
}

std::optional<std::filesystem::path> resolve_program_in_path(const platform::Files& files,
                                                             std::string_view program,
                                                             std::string_view path_text,
                                                             const platform::Environment& own) {
  return platform::search_program(files, program, path_text, own);
}

std::optional<ExecutableLocation> find_executable(const platform::Files& files,
                                                  std::string_view name,
                                                  const std::vector<std::filesystem::path>& folders,
                                                  const platform::Environment& own) {
  if (auto hit = platform::search_env_path(files, name, own)) return ExecutableLocation{*hit, true};
  for (const auto& folder : folders) {
    for (const std::string& file_name : platform::program_file_names(name, own)) {
      std::filesystem::path candidate = folder / file_name;
      if (platform::file_kind(files, candidate) == platform::FileKind::File) {
        return ExecutableLocation{candidate, false};
      }
    }
  }
  return std::nullopt;
}

std::vector<std::filesystem::path> option_to_vec(
    const std::optional<std::filesystem::path>& folder) {
  if (!folder) return {};
  return {*folder};
}

}  // namespace qo::process
