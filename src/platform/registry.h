#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/enum_names.h"
#include "core/result.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/known_folders.h"

namespace qo::platform {

class LockWait;

// The two hives the program reads and writes, named as the store file names them.
enum class RegistryRoot { CurrentUser, LocalMachine };
QO_ENUM(RegistryRoot, (CurrentUser, "HKCU"), (LocalMachine, "HKLM"))

// The value types, named as the store file names them.
enum class RegistryValueType { String, ExpandString, MultiString, Dword, Qword };
QO_ENUM(RegistryValueType, (String, "REG_SZ"), (ExpandString, "REG_EXPAND_SZ"),
        (MultiString, "REG_MULTI_SZ"), (Dword, "REG_DWORD"), (Qword, "REG_QWORD"))

// One typed value. Only the member that belongs to the type carries data.
struct RegistryValue {
  RegistryValueType type = RegistryValueType::String;
  std::string text;                // REG_SZ, REG_EXPAND_SZ
  std::vector<std::string> parts;  // REG_MULTI_SZ
  uint64_t number = 0;             // REG_DWORD (32 bits), REG_QWORD

  static RegistryValue string(std::string text);
  static RegistryValue expand_string(std::string text);
  static RegistryValue multi_string(std::vector<std::string> parts);
  static RegistryValue dword(uint32_t number);
  static RegistryValue qword(uint64_t number);

  // The value as the environment readers take it: the text of a string or expandable string
  // (references between percent signs left as written), the parts of a multi-string joined by
  // line feeds, in both cases without the NULs at the end of the data; nothing for numbers.
  std::optional<std::string> as_text() const&;
  // The same, taking the text out of a value no longer needed instead of copying it.
  std::optional<std::string> as_text() &&;

  // The value's data read as text whatever its type, up to the first NUL: a multi-string gives its
  // first part, a number the characters its little-endian UTF-16 code units spell (an unpaired
  // surrogate as U+FFFD).
  std::string raw_text() const;

  bool operator==(const RegistryValue&) const = default;
};

struct NamedRegistryValue {
  std::string name;
  RegistryValue value;
  bool operator==(const NamedRegistryValue&) const = default;
};

// The value named `name` among `values`, names compared as the registry compares them; nothing
// when there is none.
const RegistryValue* find_named_value(const std::vector<NamedRegistryValue>& values,
                                      std::string_view name);

// A direct subkey with its values in stored order.
struct RegistrySubkey {
  std::string name;
  std::vector<NamedRegistryValue> values;
};

// The largest store file the store reads (and writes): far more than the environment and the
// installed programs' keys fill, and little enough to read in well under a second.
inline constexpr std::uint64_t kMaxRegistryStoreBytes = 16 * 1024 * 1024;

// The machine and user environment keys read for a fresh session.
inline constexpr std::string_view kMachineEnvironmentKey =
    "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
inline constexpr std::string_view kUserEnvironmentKey = "Environment";

// The registry: keys are paths with "\" between their parts; key and value names compare without
// regard to ASCII letter case and keep the case they were stored with. A key that does not exist
// answers the host's "no such file or directory" error, as opening it would.
//
// What the registry answers to a look-up.
class RegistryReader {
 public:
  virtual ~RegistryReader() = default;

  // The names of the key's direct subkeys, in stored order and case.
  virtual Result<std::vector<std::string>> list_subkeys(RegistryRoot root,
                                                        std::string_view key) const = 0;
  // The key's values, in stored order.
  virtual Result<std::vector<NamedRegistryValue>> list_values(RegistryRoot root,
                                                              std::string_view key) const = 0;
  // The key's direct subkeys as `list_subkeys` names them, each with its values: one read for a
  // walk through many subkeys.
  virtual Result<std::vector<RegistrySubkey>> list_subkeys_with_values(
      RegistryRoot root, std::string_view key) const = 0;
  // The value of that name, or nothing when the key exists without it.
  virtual Result<std::optional<RegistryValue>> read_value(RegistryRoot root, std::string_view key,
                                                          std::string_view name) const = 0;
};

// The registry that look-ups read and changes write. Each look-up of the store itself reads it
// whole (`read_all`), unless the store answers it another way.
class RegistryStore : public RegistryReader {
 public:
  Result<std::vector<std::string>> list_subkeys(RegistryRoot root,
                                                std::string_view key) const override;
  Result<std::vector<NamedRegistryValue>> list_values(RegistryRoot root,
                                                      std::string_view key) const override;
  Result<std::vector<RegistrySubkey>> list_subkeys_with_values(RegistryRoot root,
                                                               std::string_view key) const override;
  Result<std::optional<RegistryValue>> read_value(RegistryRoot root, std::string_view key,
                                                  std::string_view name) const override;

  // Sets the value, creating the key when needed. A value whose name matches in another letter
  // case is replaced and keeps its stored name.
  virtual Status write_value(RegistryRoot root, std::string_view key, std::string_view name,
                             const RegistryValue& value) = 0;
  // Removes the value; a missing key or value is the "no such file or directory" error.
  virtual Status delete_value(RegistryRoot root, std::string_view key, std::string_view name) = 0;

  // The whole store as it stands now, read at once: look-ups in the copy read nothing more. A
  // store that cannot be read gives a copy that answers that error to every look-up.
  virtual std::shared_ptr<const RegistryReader> read_all() const = 0;

  // The status of the file the store is kept in, looked at now: none while there is no file. A
  // reading of the store begun after this look, and a later look that finds the same status, saw
  // the same store, so what that reading found still holds. An error when the store cannot tell
  // (every reading is then its own).
  virtual Result<std::optional<FileInfo>> file_status() const;

  // Holds the store against every other change, by this process and by the program's other
  // processes, reads it once and runs `body` on that copy (`held`, which
  // answers a store that cannot be read with its error); when `body` succeeds, what it changed in
  // the copy is written back in one write. So a change that looks before it writes reads the
  // store once and writes it once, however many values it looks at. A store that cannot be held
  // answers why, and `body` does not run.
  virtual Status update(const std::function<Status(RegistryStore& held)>& body) = 0;
};

// A reader of `store` that reads it at most once: its first look-up takes the whole store
// (`read_all`), and that look-up and every later one answer from that copy. What one command
// looks at through it is one state of the store, at the cost of one read however many look-ups
// the command makes; a command that looks at nothing reads nothing.
std::shared_ptr<const RegistryReader> read_once(std::shared_ptr<const RegistryStore> store);

struct StoreGate;

// The registry of this host, kept in one JSON file:
//
//   {
//     "HKLM": {
//       "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment": {
//         "Path": {"type": "REG_EXPAND_SZ", "data": "/usr/local/bin:/usr/bin"},
//         "NUMBER_OF_PROCESSORS": {"type": "REG_DWORD", "data": 8}
//       }
//     },
//     "HKCU": {
//       "Environment": {"Path": {"type": "REG_EXPAND_SZ", "data": "%HOME%/.local/bin"}},
//       "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\CC Switch": {
//         "DisplayName": {"type": "REG_SZ", "data": "CC Switch"},
//         "Lines": {"type": "REG_MULTI_SZ", "data": ["first", "second"]}
//       }
//     }
//   }
//
// Both hives are optional members. Each hive maps a full key path to its values; the parents of a
// listed key exist too. Each value has "type" (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD,
// REG_QWORD) and "data" (a string, an array of strings, or a non-negative integer that fits the
// type). A missing file is an empty registry; a file that does not have this form is an error on
// every access and is never overwritten.
//
// This host has no machine-wide environment key of its own: while the file holds no HKLM
// "SYSTEM\...\Session Manager\Environment" key, that key is missing like any other (only a fresh
// session stands the running process's environment in for it, see `process::fresh_session_env`).
//
// Every call reads the file anew (`read_all` and `update` once for all their look-ups); every
// change is written to a temporary file beside it, flushed and renamed over it. So a read takes no
// turn: it reads the last whole file, also while a change waits for another process. The changes
// on the same file take turns within the process, and each change (and each `update`
// body) holds the lock file "{file}.lock" beside the store, which the other processes of the
// program hold for their changes too; a change reads the file once it holds the lock. A read takes
// time in proportion to the file's size, and each look-up in what it read a step per part of the
// key's path, however many keys the store holds. A file that cannot be read, is no regular file, is
// larger than `kMaxRegistryStoreBytes` or has not this form is an `Io` error naming the file and,
// for a syntax error, the position and kind of the fault, never the file's content; a change that
// would make the file larger than that is refused the same way.
class JsonRegistryStore final : public RegistryStore {
 public:
  // `file` absent: no place to keep the registry; reads see an empty one, writes fail. The file is
  // read and replaced through `files`; the lock beside it that orders changes between processes
  // is the host's own. `lock_wait`, when given, is told when a change of this object starts and
  // ends waiting for another process's change.
  explicit JsonRegistryStore(std::optional<std::filesystem::path> file,
                             std::shared_ptr<Files> files = host_files(),
                             LockWait* lock_wait = nullptr);

  const std::optional<std::filesystem::path>& file() const { return file_; }

  Status write_value(RegistryRoot root, std::string_view key, std::string_view name,
                     const RegistryValue& value) override;
  Status delete_value(RegistryRoot root, std::string_view key, std::string_view name) override;
  std::shared_ptr<const RegistryReader> read_all() const override;
  Result<std::optional<FileInfo>> file_status() const override;
  Status update(const std::function<Status(RegistryStore& held)>& body) override;

 private:
  class ChangeHold;
  std::filesystem::path lock_file() const;

  std::optional<std::filesystem::path> file_;
  std::shared_ptr<Files> files_;
  std::shared_ptr<StoreGate> gate_;
  LockWait* lock_wait_;
};

// The registry the program uses: the file named by the variable QO_REGISTRY_FILE of `env`, else
// "registry.json" in the application configuration folder of `folders`. The variable is looked at
// on every call, so a test or a person may point the program at a registry of their own.
// Temporary files that killed writes of the store left behind are removed.
std::shared_ptr<RegistryStore> host_registry(const Environment& env, const KnownFolders& folders);

}  // namespace qo::platform
