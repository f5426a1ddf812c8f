/*
 * Keeps the registry in one JSON file. A look-up loads the whole file into a RegistryCopy and asks
 * that copy; a change edits such a copy and writes the whole text back. The look-ups of
 * RegistryStore rest on read_all alone, so a store that supplies it gets them without more code.
 * JsonRegistryStore sends write_value and delete_value through update, which takes the hold,
 * reads, runs the body and writes, in that order. A failed read travels inside the copy, so its
 * error surfaces at the look-up or change, not at read_all.
 */
#include "platform/registry.h"

#include <mutex>

#include <fmt/format.h>

#include "platform/atomic_file.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/registry_copy.h"
#include "platform/registry_format.h"
#include "platform/registry_lock.h"
#include "platform/registry_model.h"

namespace qo::platform {

namespace {

namespace fs = std::filesystem;
using registry::Model;
using registry::RegistryCopy;

AppError missing_key() {
  return AppError::io(std::make_error_code(std::errc::no_such_file_or_directory));
}

// Puts the file's name into the message but keeps the original I/O code, so a caller can still
// tell causes apart by code.
AppError unreadable(const fs::path& file, const AppError& error) {
  return AppError::io_message(
      fmt::format("cannot read the registry file {}: {}", file.string(), error.text()),
      error.io_code());
}

// The store's text; nothing when the file does not exist yet.
Result<std::optional<std::string>> read_store(const Files& files, const fs::path& file) {
  auto text = files.read_file(file, kMaxRegistryStoreBytes);
  if (text.ok()) return std::optional<std::string>(std::move(*text));
  // Only a missing file counts as an empty registry. Any other failure has to stay an error, since
  // an update that took it for empty would replace the existing keys with just its own change.
  if (is_missing_file(text.error())) return std::optional<std::string>();
  return unreadable(file, text.error());
}

// The store's new text, unless it would be past the limit of what the store reads back.
Status write_store(Files& files, const fs::path& file, const Model& model) {
  const std::string text = registry::store_text(model);
  // Checked before the write, so a refused change leaves the file as it was. A text of exactly
  // 16777216 bytes still passes; one byte more is refused.
  if (text.size() > kMaxRegistryStoreBytes) {
    return AppError::io_message(fmt::format("the registry file {} would be larger than {}",
                                            file.string(), size_text(kMaxRegistryStoreBytes)),
                                std::make_error_code(std::errc::file_too_large));
  }
  return files.write_file_atomically(file, text);
}

Result<Model> load(const Files& files, const std::optional<fs::path>& file) {
  if (!file) return Model{};
  auto text = read_store(files, *file);
  if (!text.ok()) return text.error();
  // Tests the optional, not the string: a file that exists with zero bytes goes on to parse_store
  // and is not taken for an empty registry.
  if (!*text) return Model{};
  return registry::parse_store(**text, *file);
}

// Takes the whole store at the first look-up, and answers every look-up from that copy.
class ReadOnceRegistry final : public RegistryReader {
 public:
  explicit ReadOnceRegistry(std::shared_ptr<const RegistryStore> store)
      : store_(std::move(store)) {}

  Result<std::vector<std::string>> list_subkeys(RegistryRoot root,
                                                std::string_view key) const override {
    return copy().list_subkeys(root, key);
  }
  Result<std::vector<NamedRegistryValue>> list_values(RegistryRoot root,
                                                      std::string_view key) const override {
    return copy().list_values(root, key);
  }
  Result<std::vector<RegistrySubkey>> list_subkeys_with_values(
      RegistryRoot root, std::string_view key) const override {
    return copy().list_subkeys_with_values(root, key);
  }
  Result<std::optional<RegistryValue>> read_value(RegistryRoot root, std::string_view key,
                                                  std::string_view name) const override {
    return copy().read_value(root, key, name);
  }

 private:
  const RegistryReader& copy() const {
    // Look-ups from several threads share one read: the first runs it while the others wait, so
    // copy_ is set before it is used. A failed read is kept too, and its error answers the later
    // look-ups.
    std::call_once(read_, [this] { copy_ = store_->read_all(); });
    return *copy_;
  }

  std::shared_ptr<const RegistryStore> store_;
  mutable std::once_flag read_;
  mutable std::shared_ptr<const RegistryReader> copy_;
};

}  // namespace

Result<std::vector<std::string>> RegistryStore::list_subkeys(RegistryRoot root,
                                                             std::string_view key) const {
  return read_all()->list_subkeys(root, key);
}

Result<std::vector<RegistrySubkey>> RegistryStore::list_subkeys_with_values(
    RegistryRoot root, std::string_view key) const {
  return read_all()->list_subkeys_with_values(root, key);
}

Result<std::vector<NamedRegistryValue>> RegistryStore::list_values(RegistryRoot root,
                                                                   std::string_view key) const {
  return read_all()->list_values(root, key);
}

Result<std::optional<RegistryValue>> RegistryStore::read_value(RegistryRoot root,
                                                               std::string_view key,
                                                               std::string_view name) const {
  return read_all()->read_value(root, key, name);
}

Result<std::optional<FileInfo>> RegistryStore::file_status() const {
  return AppError::io(std::make_error_code(std::errc::not_supported));
}

std::shared_ptr<const RegistryReader> read_once(std::shared_ptr<const RegistryStore> store) {
  return std::make_shared<ReadOnceRegistry>(std::move(store));
}

// gate_ is made from file_, not from the moved-from parameter, so file_ must stay declared before
// gate_: members are initialised in the order of their declaration.
JsonRegistryStore::JsonRegistryStore(std::optional<fs::path> file, std::shared_ptr<Files> files,
                                     LockWait* lock_wait)
    : file_(std::move(file)),
      files_(std::move(files)),
      gate_(gate_for(file_)),
      lock_wait_(lock_wait) {}

// The pointer leads into `values` and holds only while that vector lives and is not changed.
const RegistryValue* find_named_value(const std::vector<NamedRegistryValue>& values,
                                      std::string_view name) {
  const auto at = registry::find_value(values, name);
  return at ? &values[*at].value : nullptr;
}

std::shared_ptr<const RegistryReader> JsonRegistryStore::read_all() const {
  return std::make_shared<RegistryCopy>(load(*files_, file_));
}

Result<std::optional<FileInfo>> JsonRegistryStore::file_status() const {
  if (!file_) return std::optional<FileInfo>();
  return files_->stat(*file_);
}

Status JsonRegistryStore::update(const std::function<Status(RegistryStore& held)>& body) {
  // Without a file there is nothing to hold: the body sees an empty registry, and a change it
  // makes has nowhere to go.
  std::optional<ChangeHold> hold;
  if (file_) {
    hold.emplace(*this);
    if (!hold->status().ok()) return hold->status();
  }
  // Read after the hold is taken: a copy read earlier could miss another process's change, and the
  // write would undo it. hold lives until the function returns, so the write happens under it as
  // well.
  RegistryCopy held(load(*files_, file_));
  // A failed body drops its edits with the copy, and one that changed nothing costs no write. An
  // unreadable store refuses each change, so changed() stays false and model() is not reached
  // without content.
  if (Status done = body(held); !done.ok() || !held.changed()) return done;
  if (!file_) return AppError::io_message("no folder to keep the registry in");
  return write_store(*files_, *file_, held.model());
}

Status JsonRegistryStore::write_value(RegistryRoot root, std::string_view key,
                                      std::string_view name, const RegistryValue& value) {
  if (!file_) return AppError::io_message("no folder to keep the registry in");
  if (registry::key_parts(key).empty()) {
    return AppError::io(std::make_error_code(std::errc::invalid_argument));
  }
  return update([&](RegistryStore& held) { return held.write_value(root, key, name, value); });
}

Status JsonRegistryStore::delete_value(RegistryRoot root, std::string_view key,
                                       std::string_view name) {
  if (!file_) return missing_key();
  return update([&](RegistryStore& held) { return held.delete_value(root, key, name); });
}

std::shared_ptr<RegistryStore> host_registry(const Environment& env, const KnownFolders& folders) {
  std::optional<fs::path> file;
  // An empty QO_REGISTRY_FILE counts as unset and falls through to the configuration folder. With
  // neither, file stays empty: the store then reads as empty and refuses writes.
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
