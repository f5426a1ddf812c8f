#include "platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/ascii.h"
#include "core/json_record.h"
#include "platform/atomic_file.h"
#include "platform/files.h"
#include "platform/known_folders.h"

namespace qo::platform {

// What every store object on the same file shares. Calls of this process take turns on `mutex`
// (held again by the same thread inside `locked`); a change also holds the lock file beside the
// store, which the other processes of the program take too. `depth` counts the nested holds of
// the lock file, `fd` is open while it is held.
struct StoreGate {
  std::recursive_mutex mutex;
  int depth = 0;
  int fd = -1;
};

namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// A key path as its parts; empty parts (doubled or outer backslashes) carry no meaning.
std::vector<std::string> key_parts(std::string_view key) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= key.size()) {
    std::size_t end = key.find('\\', start);
    if (end == std::string_view::npos) end = key.size();
    if (end > start) parts.emplace_back(key.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string join_parts(const std::vector<std::string>& parts) {
  std::string path;
  for (const auto& part : parts) {
    if (!path.empty()) path.push_back('\\');
    path += part;
  }
  return path;
}

// True when `prefix` is `parts` or one of its ancestors.
bool starts_with_parts(const std::vector<std::string>& parts,
                       const std::vector<std::string>& prefix) {
  if (prefix.size() > parts.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (!iequals_ascii(parts[i], prefix[i])) return false;
  }
  return true;
}

struct StoredKey {
  std::vector<std::string> parts;
  std::vector<NamedRegistryValue> values;
};

// The comparison form of a key path or value name: ASCII letters lowered.
std::string fold(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string folded_path(const std::vector<std::string>& parts) {
  std::string path;
  for (const auto& part : parts) {
    if (!path.empty()) path.push_back('\\');
    path += fold(part);
  }
  return path;
}

struct Hive {
  std::vector<StoredKey> keys;
  // Where each key stands in `keys`, by its folded path: a store of many keys is found in one
  // step per key, not by walking all of them.
  std::unordered_map<std::string, std::size_t> index;

  StoredKey* find(const std::vector<std::string>& parts) {
    auto found = index.find(folded_path(parts));
    return found == index.end() ? nullptr : &keys[found->second];
  }
  StoredKey& add(StoredKey key) {
    index.emplace(folded_path(key.parts), keys.size());
    keys.push_back(std::move(key));
    return keys.back();
  }
  bool exists(const std::vector<std::string>& parts) const {
    if (parts.empty()) return true;
    for (const auto& key : keys) {
      if (starts_with_parts(key.parts, parts)) return true;
    }
    return false;
  }
};

struct Model {
  Hive hives[2];
  Hive& hive(RegistryRoot root) { return hives[root == RegistryRoot::CurrentUser ? 0 : 1]; }
};

AppError missing_key() {
  return AppError::io(std::make_error_code(std::errc::no_such_file_or_directory));
}

AppError corrupt(const fs::path& file, std::string_view detail) {
  return AppError::io_message(
      fmt::format("the registry file {} is not valid: {}", file.string(), detail),
      std::make_error_code(std::errc::illegal_byte_sequence));
}

// The reader's description of a syntax error without its excerpt of what it last read: the
// position and the kind of fault stay, the store's content (a key, perhaps) goes.
std::string syntax_error_text(std::string_view message) {
  if (auto excerpt = message.find("; last read: "); excerpt != std::string_view::npos) {
    message = message.substr(0, excerpt);
  }
  return std::string(message);
}

AppError unreadable(const fs::path& file, const AppError& error) {
  return AppError::io_message(
      fmt::format("cannot read the registry file {}: {}", file.string(), error.text()),
      error.io_code());
}

NamedRegistryValue* find_value(std::vector<NamedRegistryValue>& values, std::string_view name) {
  for (auto& value : values) {
    if (iequals_ascii(value.name, name)) return &value;
  }
  return nullptr;
}

// One value of the file, or the reason it is not valid.
std::optional<std::string> parse_value(const Json& json, RegistryValue& out) {
  if (!json.is_object() || !json.contains("type") || !json.contains("data")) {
    return "a value must be an object with \"type\" and \"data\"";
  }
  const Json& type = json.at("type");
  const Json& data = json.at("data");
  if (!type.is_string()) return "\"type\" must be a string";
  const std::string type_text = type.get<std::string>();
  const std::optional<RegistryValueType> value_type =
      json::parse_enum<RegistryValueType>(type_text);
  if (!value_type) return fmt::format("unknown value type \"{}\"", type_text);
  out = RegistryValue{};
  out.type = *value_type;
  switch (*value_type) {
    case RegistryValueType::String:
    case RegistryValueType::ExpandString:
      if (!data.is_string()) return fmt::format("{} data must be a string", type_text);
      out.text = data.get<std::string>();
      return std::nullopt;
    case RegistryValueType::MultiString:
      if (!data.is_array()) return "REG_MULTI_SZ data must be an array of strings";
      for (const auto& part : data) {
        if (!part.is_string()) return "REG_MULTI_SZ data must be an array of strings";
        out.parts.push_back(part.get<std::string>());
      }
      return std::nullopt;
    case RegistryValueType::Dword:
    case RegistryValueType::Qword: {
      if (!data.is_number_unsigned()) {
        return fmt::format("{} data must be a non-negative integer", type_text);
      }
      out.number = data.get<uint64_t>();
      if (*value_type == RegistryValueType::Dword &&
          out.number > std::numeric_limits<uint32_t>::max()) {
        return "REG_DWORD data must fit in 32 bits";
      }
      return std::nullopt;
    }
  }
  return fmt::format("unknown value type \"{}\"", type_text);
}

std::optional<std::string> parse_hive(const Json& json, Hive& hive) {
  if (!json.is_object()) return "a hive must be an object of keys";
  for (const auto& [path, values] : json.items()) {
    StoredKey key;
    key.parts = key_parts(path);
    if (key.parts.empty()) return "a key path must not be empty";
    if (hive.find(key.parts) != nullptr) return fmt::format("key \"{}\" appears twice", path);
    if (!values.is_object()) return fmt::format("key \"{}\" must be an object of values", path);
    std::unordered_set<std::string> names;
    key.values.reserve(values.size());
    for (const auto& [name, value_json] : values.items()) {
      if (!names.insert(fold(name)).second) {
        return fmt::format("value \"{}\" of key \"{}\" appears twice", name, path);
      }
      RegistryValue value;
      if (auto problem = parse_value(value_json, value)) {
        return fmt::format("value \"{}\" of key \"{}\": {}", name, path, *problem);
      }
      key.values.push_back({name, std::move(value)});
    }
    hive.add(std::move(key));
  }
  return std::nullopt;
}

// Adds a member that is known to be new. The ordered object type would look for the name among
// all earlier members first, which makes writing a large store quadratic.
void append_member(Json& object, std::string name, Json value) {
  using Members = Json::object_t::Container;
  static_cast<Members&>(*object.get_ptr<Json::object_t*>())
      .emplace_back(std::move(name), std::move(value));
}

Json value_to_json(const RegistryValue& value) {
  Json json = Json::object();
  json["type"] = std::string(json::enum_name(value.type));
  switch (value.type) {
    case RegistryValueType::String:
    case RegistryValueType::ExpandString: json["data"] = value.text; break;
    case RegistryValueType::MultiString: json["data"] = value.parts; break;
    case RegistryValueType::Dword:
    case RegistryValueType::Qword: json["data"] = value.number; break;
  }
  return json;
}

std::string model_to_text(Model& model) {
  Json root = Json::object();
  for (auto which : enum_values<RegistryRoot>()) {
    Json hive = Json::object();
    for (const auto& key : model.hive(which).keys) {
      Json values = Json::object();
      for (const auto& value : key.values) {
        append_member(values, value.name, value_to_json(value.value));
      }
      append_member(hive, join_parts(key.parts), std::move(values));
    }
    if (!hive.empty()) append_member(root, std::string(json::enum_name(which)), std::move(hive));
  }
  return root.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// The store's text; nothing when the file does not exist yet.
Result<std::optional<std::string>> read_store(const Files& files, const fs::path& file) {
  auto text = files.read_file(file, kMaxRegistryStoreBytes);
  if (text.ok()) return std::optional<std::string>(std::move(*text));
  if (is_missing_file(text.error())) return std::optional<std::string>();
  return unreadable(file, text.error());
}

// The store's new text, unless it would be past the limit of what the store reads back.
Status write_store(Files& files, const fs::path& file, Model& model) {
  const std::string text = model_to_text(model);
  if (text.size() > kMaxRegistryStoreBytes) {
    return AppError::io_message(fmt::format("the registry file {} would be larger than {}",
                                            file.string(), size_text(kMaxRegistryStoreBytes)),
                                std::make_error_code(std::errc::file_too_large));
  }
  return files.write_file_atomically(file, text);
}

Result<Model> load(const Files& files, const std::optional<fs::path>& file) {
  Model model;
  if (file) {
    auto text = read_store(files, *file);
    if (!text.ok()) return text.error();
    if (*text) {
      auto parsed = json::parse(**text);
      if (!parsed.ok()) return corrupt(*file, syntax_error_text(parsed.error().text()));
      const Json& json = *parsed;
      if (!json.is_object()) return corrupt(*file, "the file must hold a JSON object");
      for (const auto& [name, hive_json] : json.items()) {
        const std::optional<RegistryRoot> root = json::parse_enum<RegistryRoot>(name);
        if (!root) return corrupt(*file, fmt::format("unknown hive \"{}\"", name));
        if (auto problem = parse_hive(hive_json, model.hive(*root)))
          return corrupt(*file, *problem);
      }
    }
  }
  return model;
}

// How long a change waits for another process's change of the same store.
constexpr auto kLockPatience = std::chrono::seconds(10);
constexpr auto kLockRetry = std::chrono::milliseconds(5);

// One gate per file, so every store object on the same file takes turns.
std::shared_ptr<StoreGate> gate_for(const std::optional<fs::path>& file) {
  static std::mutex table_lock;
  static std::map<std::string, std::shared_ptr<StoreGate>> table;
  std::string id;
  if (file) {
    std::error_code ec;
    fs::path absolute = fs::absolute(*file, ec);
    id = (ec ? *file : absolute).lexically_normal().string();
  }
  std::lock_guard guard(table_lock);
  auto& entry = table[id];
  if (!entry) entry = std::make_shared<StoreGate>();
  return entry;
}

void append_utf16_unit_text(std::string& out, const std::vector<uint16_t>& units) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    uint32_t cp = units[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
}

}  // namespace

RegistryValue RegistryValue::string(std::string text) {
  RegistryValue v;
  v.type = RegistryValueType::String;
  v.text = std::move(text);
  return v;
}
RegistryValue RegistryValue::expand_string(std::string text) {
  RegistryValue v;
  v.type = RegistryValueType::ExpandString;
  v.text = std::move(text);
  return v;
}
RegistryValue RegistryValue::multi_string(std::vector<std::string> parts) {
  RegistryValue v;
  v.type = RegistryValueType::MultiString;
  v.parts = std::move(parts);
  return v;
}
RegistryValue RegistryValue::dword(uint32_t number) {
  RegistryValue v;
  v.type = RegistryValueType::Dword;
  v.number = number;
  return v;
}
RegistryValue RegistryValue::qword(uint64_t number) {
  RegistryValue v;
  v.type = RegistryValueType::Qword;
  v.number = number;
  return v;
}

std::optional<std::string> RegistryValue::as_text() const {
  // Stored data often carries its terminating NUL (or several); none of them is text.
  auto without_trailing_nuls = [](std::string s) {
    while (!s.empty() && s.back() == '\0') s.pop_back();
    return s;
  };
  switch (type) {
    case RegistryValueType::String:
    case RegistryValueType::ExpandString: return without_trailing_nuls(text);
    case RegistryValueType::MultiString: {
      // The parts as the stored data lays them out, NUL after NUL; the NULs at the end go, and
      // those left between the parts become line feeds.
      std::string joined;
      for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) joined.push_back('\0');
        joined += parts[i];
      }
      joined = without_trailing_nuls(std::move(joined));
      std::replace(joined.begin(), joined.end(), '\0', '\n');
      return joined;
    }
    case RegistryValueType::Dword:
    case RegistryValueType::Qword: return std::nullopt;
  }
  return std::nullopt;
}

std::string RegistryValue::raw_text() const {
  auto up_to_nul = [](const std::string& s) { return s.substr(0, s.find('\0')); };
  switch (type) {
    case RegistryValueType::String:
    case RegistryValueType::ExpandString: return up_to_nul(text);
    case RegistryValueType::MultiString: return parts.empty() ? std::string() : up_to_nul(parts[0]);
    case RegistryValueType::Dword:
    case RegistryValueType::Qword: {
      const int units_in_data = type == RegistryValueType::Dword ? 2 : 4;
      std::vector<uint16_t> units;
      for (int i = 0; i < units_in_data; ++i) {
        auto unit = static_cast<uint16_t>((number >> (16 * i)) & 0xFFFF);
        if (unit == 0) break;
        units.push_back(unit);
      }
      std::string out;
      append_utf16_unit_text(out, units);
      return out;
    }
  }
  return {};
}

JsonRegistryStore::JsonRegistryStore(std::optional<std::filesystem::path> file,
                                     std::shared_ptr<Files> files)
    : file_(std::move(file)), files_(std::move(files)), gate_(gate_for(file_)) {}

fs::path JsonRegistryStore::lock_file() const {
  return file_ ? fs::path(file_->string() + ".lock") : fs::path();
}

// Holds the store for a change: this process's turn, then the lock file, waited for up to
// `kLockPatience` when another process holds it.
class JsonRegistryStore::ChangeHold {
 public:
  explicit ChangeHold(const JsonRegistryStore& store) : gate_(*store.gate_), turn_(gate_.mutex) {
    if (gate_.depth > 0) {
      ++gate_.depth;
      return;
    }
    const fs::path lock_file = store.lock_file();
    std::error_code ec;
    fs::create_directories(lock_file.parent_path(), ec);
    const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
      status_ = AppError::io_message(fmt::format("cannot lock the registry file {}: {}",
                                                 store.file_->string(), std::strerror(errno)),
                                     std::error_code(errno, std::system_category()));
      return;
    }
    const auto give_up = std::chrono::steady_clock::now() + kLockPatience;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() > give_up) {
        const int err = errno == EINTR ? EWOULDBLOCK : errno;
        ::close(fd);
        status_ = AppError::io_message(
            fmt::format("the registry file {} is held by another process", store.file_->string()),
            std::error_code(err, std::system_category()));
        return;
      }
      std::this_thread::sleep_for(kLockRetry);
    }
    gate_.fd = fd;
    gate_.depth = 1;
  }
  ~ChangeHold() {
    if (!status_.ok() || --gate_.depth > 0) return;
    ::close(gate_.fd);  // releases the lock
    gate_.fd = -1;
  }
  ChangeHold(const ChangeHold&) = delete;
  ChangeHold& operator=(const ChangeHold&) = delete;

  const Status& status() const { return status_; }

 private:
  StoreGate& gate_;
  std::lock_guard<std::recursive_mutex> turn_;
  Status status_;
};

Status JsonRegistryStore::locked(const std::function<Status()>& body) {
  if (!file_) return body();
  ChangeHold hold(*this);
  if (!hold.status().ok()) return hold.status();
  return body();
}

Result<std::vector<std::string>> JsonRegistryStore::list_subkeys(RegistryRoot root,
                                                                 std::string_view key) const {
  std::lock_guard guard(gate_->mutex);
  auto model = load(*files_, file_);
  if (!model.ok()) return model.error();
  const auto parts = key_parts(key);
  Hive& hive = model->hive(root);
  if (!hive.exists(parts)) return missing_key();
  std::vector<std::string> names;
  for (const auto& stored : hive.keys) {
    if (stored.parts.size() <= parts.size() || !starts_with_parts(stored.parts, parts)) continue;
    const std::string& child = stored.parts[parts.size()];
    bool seen = false;
    for (const auto& name : names) seen = seen || iequals_ascii(name, child);
    if (!seen) names.push_back(child);
  }
  return names;
}

Result<std::vector<NamedRegistryValue>> JsonRegistryStore::list_values(RegistryRoot root,
                                                                       std::string_view key) const {
  std::lock_guard guard(gate_->mutex);
  auto model = load(*files_, file_);
  if (!model.ok()) return model.error();
  const auto parts = key_parts(key);
  Hive& hive = model->hive(root);
  if (!hive.exists(parts)) return missing_key();
  if (StoredKey* stored = hive.find(parts)) return stored->values;
  return std::vector<NamedRegistryValue>{};
}

Result<std::optional<RegistryValue>> JsonRegistryStore::read_value(RegistryRoot root,
                                                                   std::string_view key,
                                                                   std::string_view name) const {
  auto values = list_values(root, key);
  if (!values.ok()) return values.error();
  if (auto* found = find_value(*values, name)) return std::optional<RegistryValue>(found->value);
  return std::optional<RegistryValue>();
}

Status JsonRegistryStore::write_value(RegistryRoot root, std::string_view key,
                                      std::string_view name, const RegistryValue& value) {
  if (!file_) return AppError::io_message("no folder to keep the registry in");
  const auto parts = key_parts(key);
  if (parts.empty()) return AppError::io(std::make_error_code(std::errc::invalid_argument));
  ChangeHold hold(*this);
  if (!hold.status().ok()) return hold.status();
  auto model = load(*files_, file_);
  if (!model.ok()) return model.error();
  Hive& hive = model->hive(root);
  StoredKey* stored = hive.find(parts);
  if (stored == nullptr) stored = &hive.add(StoredKey{parts, {}});
  if (auto* existing = find_value(stored->values, name)) {
    existing->value = value;
  } else {
    stored->values.push_back({std::string(name), value});
  }
  return write_store(*files_, *file_, *model);
}

Status JsonRegistryStore::delete_value(RegistryRoot root, std::string_view key,
                                       std::string_view name) {
  if (!file_) return missing_key();
  const auto parts = key_parts(key);
  ChangeHold hold(*this);
  if (!hold.status().ok()) return hold.status();
  auto model = load(*files_, file_);
  if (!model.ok()) return model.error();
  StoredKey* stored = model->hive(root).find(parts);
  if (stored == nullptr) return missing_key();
  auto& values = stored->values;
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (iequals_ascii(it->name, name)) {
      values.erase(it);
      return write_store(*files_, *file_, *model);
    }
  }
  return missing_key();
}

std::shared_ptr<RegistryStore> host_registry(const Environment& env, const KnownFolders& folders) {
  std::optional<fs::path> file;
  if (auto named = env.get("QO_REGISTRY_FILE"); named && !named->empty()) {
    file = fs::path(*named);
  } else if (auto folder = folders.config_dir()) {
    file = *folder / "registry.json";
  }
  // What a change killed before its rename left behind goes now.
  if (file) remove_abandoned_temp_files(*file);
  return std::make_shared<JsonRegistryStore>(std::move(file));
}

}  // namespace qo::platform
