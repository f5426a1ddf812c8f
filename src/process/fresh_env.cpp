#include "process/fresh_env.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <iterator>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <vector>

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

// How much text the references of one pass may add to a new session, all values together: as much
// as the whole store holds, which no sound store's session comes near, and little enough that a
// store whose references name a long value many times over still makes its session in time in
// proportion to its size, instead of running out of memory. A reference past it stays as written,
// as one of an unknown name does.
constexpr std::size_t kExpansionBudget = platform::kMaxRegistryStoreBytes;

// The entry of exactly `name`, else the first whose name equals it ignoring ASCII case.
template <class Map>
auto find_entry(Map& env, std::string_view name) {
  if (auto exact = env.find(std::string(name)); exact != env.end()) return exact;
  for (auto it = env.begin(); it != env.end(); ++it) {
    if (iequals_ascii(it->first, name)) return it;
  }
  return env.end();
}

// An environment being made, each name's fold (ASCII letters lowered) held by one entry: a name is
// found as `env_get` finds it in the finished map, in one step. An entry holds its name and value
// where they stand (the keys' values, the program's environment, the texts made here), so a
// session of a hundred thousand values copies each once, into the finished map. The entries are
// added in runs (the values of a key come in name order); the map is made once at the end from
// the runs merged in name order.
class SessionEnv {
 public:
  explicit SessionEnv(std::size_t expected) {
    entries_.reserve(expected);
    std::size_t slots = 16;
    while (slots < 2 * expected) slots *= 2;
    slots_.assign(slots, 0);
  }

  const std::string* find(std::string_view name) const {
    const std::uint32_t at = slots_[slot_of(name)];
    return at == 0 ? nullptr : entries_[at - 1].value;
  }
  bool contains(std::string_view name) const { return find(name) != nullptr; }

  // As `env_set`: the entry of the name's fold takes the value and keeps its name; without one,
  // the name is added. Both must stay where they are until the map is made.
  void set(std::string_view name, const std::string* value) { set(name, value, nullptr); }
  // The same with a text made here, kept until the map is made and then moved into it.
  void set_made(std::string_view name, std::string value) {
    std::string* made = &made_.emplace_back(std::move(value));
    set(name, made, made);
  }

  // Ends a run of added entries.
  void end_run() {
    if (run_ends_.empty() || run_ends_.back() != entries_.size()) {
      run_ends_.push_back(entries_.size());
    }
  }

  // An entry's value, found where it stands; `made` when it is a text made here.
  struct Entry {
    std::string_view name;
    const std::string* value;
    std::string* made;
  };

  // The entries, in the order of their names. No entry is added after.
  std::vector<Entry*> in_name_order() {
    std::vector<Entry*> entries;
    entries.reserve(entries_.size());
    for (const std::uint32_t at : name_order()) entries.push_back(&entries_[at]);
    return entries;
  }
  // Gives the entry a text made here, in place of the one made for it before, if any.
  void replace(Entry& entry, std::string value) {
    if (entry.made != nullptr) {
      *entry.made = std::move(value);
    } else {
      entry.made = &made_.emplace_back(std::move(value));
    }
    entry.value = entry.made;
  }

  EnvMap take() && {
    EnvMap env;
    for (const std::uint32_t at : name_order()) {
      Entry& entry = entries_[at];
      env.emplace_hint(env.end(), std::string(entry.name),
                       entry.made != nullptr ? std::move(*entry.made) : *entry.value);
    }
    return env;
  }

 private:
  void set(std::string_view name, const std::string* value, std::string* made) {
    std::uint32_t& slot = slots_[slot_of(name)];
    if (slot != 0) {
      entries_[slot - 1].value = value;
      entries_[slot - 1].made = made;
      return;
    }
    entries_.push_back({name, value, made});
    slot = static_cast<std::uint32_t>(entries_.size());
    if (2 * entries_.size() > slots_.size()) grow();
  }

  static std::size_t folded_hash(std::string_view name) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : name) {
      hash ^= static_cast<unsigned char>(ascii_lower(c));
      hash *= 1099511628211ull;
    }
    return static_cast<std::size_t>(hash ^ (hash >> 29));
  }

  // The slot of the entry whose name folds as `name` does, or the empty slot where it would go.
  std::size_t slot_of(std::string_view name) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = folded_hash(name) & mask;; slot = (slot + 1) & mask) {
      const std::uint32_t at = slots_[slot];
      if (at == 0 || iequals_ascii(entries_[at - 1].name, name)) return slot;
    }
  }

  void grow() {
    slots_.assign(slots_.size() * 2, 0);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      slots_[slot_of(entries_[i].name)] = static_cast<std::uint32_t>(i + 1);
    }
  }

  const std::vector<std::uint32_t>& name_order() {
    end_run();
    if (order_.size() == entries_.size()) return order_;
    order_.resize(entries_.size());
    for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = static_cast<std::uint32_t>(i);
    const auto by_name = [this](std::uint32_t a, std::uint32_t b) {
      return entries_[a].name < entries_[b].name;
    };
    // Each run in order (those of a key's values are already), then merged into the ones before.
    std::size_t begin = 0;
    for (const std::size_t end : run_ends_) {
      const auto first = order_.begin();
      if (!std::is_sorted(first + begin, first + end, by_name)) {
        std::sort(first + begin, first + end, by_name);
      }
      std::inplace_merge(first, first + begin, first + end, by_name);
      begin = end;
    }
    return order_;
  }

  std::vector<Entry> entries_;
  // Open addressing over the folded names: an entry's place plus one, 0 for an empty slot; at most
  // half full.
  std::vector<std::uint32_t> slots_;
  // The texts made here: stable in place while more are added.
  std::deque<std::string> made_;
  std::vector<std::size_t> run_ends_;
  std::vector<std::uint32_t> order_;
};

// The PATH of a key's values: the first name in name order equal to "PATH" ignoring case.
std::string path_part(const EnvMap& values) {
  for (const auto& [name, value] : values) {
    if (iequals_ascii(name, "PATH"))
      return std::string(text::trim_of(value, std::string_view(&kPathListSeparator, 1)));
  }
  return {};
}

void merge_without_path(SessionEnv& env, const EnvMap& values) {
  for (const auto& [name, value] : values) {
    if (iequals_ascii(name, "PATH")) continue;
    env.set(name, &value);
  }
  env.end_run();
}

std::string joined_path(const std::string& machine, const std::string& user) {
  if (!machine.empty() && !user.empty()) return machine + kPathListSeparator + user;
  return machine.empty() ? user : machine;
}

// The program's own environment, standing in for the machine part of a new session: this host
// keeps no machine-wide environment of its own, so while the store holds no such key, what the
// user's shell handed to the program stands in for it, and a new session still gets a PATH. Only a
// new session does this; the registry readers see no key.
EnvMap own_environment(const platform::Environment& own) {
  const auto listed = own.list();
  SessionEnv names(listed.size());
  for (const auto& [name, value] : listed) {
    if (!names.contains(name)) names.set(name, &value);
  }
  return std::move(names).take();
}

// One expansion pass over `text`, each name looked up through `lookup`, else in `own`; what the
// references insert is taken from `budget`.
template <class Lookup>
std::string expand_references(std::string_view text, const Lookup& lookup,
                              const platform::Environment& own, std::size_t& budget) {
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
    // The value is looked at where it is held: a reference left as written copies nothing, however
    // long the value it names.
    const std::string* value = nullptr;
    std::optional<std::string> owned;
    if (!name.empty()) {
      value = lookup(name);
      if (value == nullptr && (owned = own.get(name))) value = &*owned;
    }
    // Past the budget a reference is left as one of an unknown name is.
    if (value != nullptr && value->size() <= budget) {
      budget -= value->size();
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

Result<EnvMap> read_registry_values(const platform::RegistryReader& store, RegistryRoot root,
                                    std::string_view key) {
  auto values = store.list_values(root, key);
  if (!values.ok()) return values.error();
  // The map is made from the values in name order, a step per value rather than a search; of a
  // name given twice the first text counts. Only the values' places are sorted, and each name and
  // text is taken out of the answer, not copied.
  std::vector<platform::NamedRegistryValue>& listed = *values;
  std::vector<std::uint32_t> order(listed.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  std::sort(order.begin(), order.end(), [&listed](std::uint32_t a, std::uint32_t b) {
    const int by_name = listed[a].name.compare(listed[b].name);
    return by_name != 0 ? by_name < 0 : a < b;
  });
  EnvMap env;
  for (const std::uint32_t at : order) {
    platform::NamedRegistryValue& entry = listed[at];
    if (!env.empty() && std::prev(env.end())->first == entry.name) continue;
    if (auto text = std::move(entry.value).as_text()) {
      env.emplace_hint(env.end(), std::move(entry.name), std::move(*text));
    }
  }
  return env;
}

Result<EnvMap> fresh_session_env(const platform::RegistryReader& store,
                                 const platform::Environment& own) {
  return fresh_session_env(
      read_registry_values(store, RegistryRoot::LocalMachine, platform::kMachineEnvironmentKey),
      read_registry_values(store, RegistryRoot::CurrentUser, platform::kUserEnvironmentKey), own);
}

Result<EnvMap> fresh_session_env(const Result<EnvMap>& machine_values,
                                 const Result<EnvMap>& user_values,
                                 const platform::Environment& own) {
  std::optional<EnvMap> stand_in;
  if (!machine_values.ok()) {
    if (machine_values.error().io_code() != std::errc::no_such_file_or_directory) {
      return AppError::other("cannot read machine environment from registry: " +
                             machine_values.error().text());
    }
    stand_in = own_environment(own);
  }
  const EnvMap* machine = stand_in ? &*stand_in : &*machine_values;
  const EnvMap no_values;
  const EnvMap& user = user_values.ok() ? *user_values : no_values;

  SessionEnv names(machine->size() + user.size() + kPerSessionVariables.size() + 1);
  merge_without_path(names, *machine);
  merge_without_path(names, user);
  names.set_made("PATH", joined_path(path_part(*machine), path_part(user)));

  for (std::string_view name : kPerSessionVariables) {
    if (names.contains(name)) continue;
    if (auto value = own.get(name)) names.set_made(name, std::move(*value));
  }

  // A pass reads every value as it stood at the pass's start: the new values are all made before
  // any is put in place, so no copy of the whole environment is needed, only of what changes.
  const auto lookup = [&names](std::string_view name) { return names.find(name); };
  const std::vector<SessionEnv::Entry*> entries = names.in_name_order();
  for (int pass = 0; pass < kExpansionPasses; ++pass) {
    std::size_t budget = kExpansionBudget;
    std::vector<std::pair<SessionEnv::Entry*, std::string>> expanded;
    for (SessionEnv::Entry* entry : entries) {
      if (entry->value->find('%') != std::string::npos) {
        expanded.emplace_back(entry, expand_references(*entry->value, lookup, own, budget));
      }
    }
    for (auto& [entry, value] : expanded) names.replace(*entry, std::move(value));
  }
  return std::move(names).take();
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
