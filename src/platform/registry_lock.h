#pragma once

// How changes of one registry store take turns: within the process on one gate per file, between
// the program's processes on the lock file beside the store. Reads take no turn (registry.h).

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "core/result.h"
#include "platform/registry.h"

namespace qo::platform {

// What every store object on the same file shares. The changes of this process take turns on
// `mutex` (held again by the same thread inside `update`); a change also holds the lock file
// beside the store, which the other processes of the program take too. No read takes `mutex`: a
// change may hold it for as long as another process keeps the lock file. `depth` counts the nested
// holds of the lock file, `fd` is open while it is held.
struct StoreGate {
  std::recursive_mutex mutex;
  int depth = 0;
  int fd = -1;
};

// One gate per file, so every store object on the same file takes turns.
std::shared_ptr<StoreGate> gate_for(const std::optional<std::filesystem::path>& file);

// Holds the store for a change: this process's turn, then the lock file, waited for up to ten
// seconds when another process holds it (the store's `lock_wait` told of that wait).
class JsonRegistryStore::ChangeHold {
 public:
  explicit ChangeHold(const JsonRegistryStore& store);
  ~ChangeHold();
  ChangeHold(const ChangeHold&) = delete;
  ChangeHold& operator=(const ChangeHold&) = delete;

  const Status& status() const { return status_; }

 private:
  StoreGate& gate_;
  std::lock_guard<std::recursive_mutex> turn_;
  Status status_;
};

}  // namespace qo::platform
