/*
 * Serves store reads from one kept reading while a fresh status of the store's file equals the one
 * taken with it, and passes writes straight through. `read_at_start` fills what is kept;
 * `for_command` and `read_all` ask `kept_while_unchanged` first and turn to the store when it
 * gives nothing. Writes leave the kept reading alone, so noticing them is left to the next status
 * look.
 */
#include "app/store_reading.h"

namespace qo::app {

StoreReading::Read StoreReading::read_at_start() {
  // Looked at before the reading: a change made while it reads differs from what it keeps.
  const auto status = store_->file_status();
  std::shared_ptr<const platform::RegistryReader> copy = store_->read_all();
  Read read{copy, std::make_shared<const machine::StoredEnv>(copy)};
  // Locked only once the slow reading is done, so callers on other threads do not wait for it.
  std::lock_guard lock(mutex_);
  if (status.ok()) {
    kept_ = Kept{*status, read};
  } else {
    kept_.reset();
  }
  return read;
}

std::optional<StoreReading::Read> StoreReading::kept_while_unchanged() const {
  std::lock_guard lock(mutex_);
  if (!kept_) return std::nullopt;
  const auto status = store_->file_status();
  // Two empty statuses are equal too: a store with no file then and none now counts as unchanged.
  if (status.ok() && *status == kept_->status) return kept_->read;
  // Changed since, or it cannot tell: no later command reads what the start read.
  kept_.reset();
  return std::nullopt;
}

StoreReading::Read StoreReading::for_command() const {
  if (auto kept = kept_while_unchanged()) return std::move(*kept);
  std::shared_ptr<const platform::RegistryReader> copy = platform::read_once(store_);
  return {copy, std::make_shared<const machine::StoredEnv>(copy)};
}

std::shared_ptr<const platform::RegistryReader> StoreReading::read_all() const {
  if (auto kept = kept_while_unchanged()) return std::move(kept->copy);
  return store_->read_all();
}

Result<std::optional<platform::FileInfo>> StoreReading::file_status() const {
  return store_->file_status();
}

Status StoreReading::write_value(platform::RegistryRoot root, std::string_view key,
                                 std::string_view name, const platform::RegistryValue& value) {
  return store_->write_value(root, key, name, value);
}

Status StoreReading::delete_value(platform::RegistryRoot root, std::string_view key,
                                  std::string_view name) {
  return store_->delete_value(root, key, name);
}

Status StoreReading::update(const std::function<Status(platform::RegistryStore& held)>& body) {
  return store_->update(body);
}

}  // namespace qo::app
