#pragma once

// The registry store as the commands read it. The start reads the whole store for the mask
// (app/machine_reading.h); the commands that come while its file is as it was then are handed that
// reading, the copy and its environment keys (their maps made once for all), instead of reading
// the store again: one reading serves the start and every command after it, however large the
// store. Whether the file is as it was is told by a look at its status before a command reads
// (one stat): the same file (not one put in its place), of the same size, modification and change
// time. A store written or replaced since, whatever its times say, is read anew by each command,
// and the start's reading is let go. Changes go to the store itself.

#include <memory>
#include <mutex>
#include <optional>

#include "core/result.h"
#include "core/wired.h"
#include "machine/stored_env.h"
#include "platform/files.h"
#include "platform/registry.h"

namespace qo::app {

class StoreReading final : public platform::RegistryStore {
 public:
  explicit StoreReading(Wired<platform::RegistryStore> store) : store_(std::move(store)) {}

  // One reading of the store: the copy look-ups answer from, and its environment keys.
  struct Read {
    std::shared_ptr<const platform::RegistryReader> copy;
    std::shared_ptr<const machine::StoredEnv> env;
  };

  // The start's reading: the store read whole now, kept for the commands. Blocking.
  Read read_at_start();
  // What one command reads: the start's reading while the store is as it was then; otherwise a
  // copy that reads the store when first looked at, once for the whole command.
  Read for_command() const;

  // The start's copy while the store is unchanged, else the store read now.
  std::shared_ptr<const platform::RegistryReader> read_all() const override;
  Result<std::optional<platform::FileInfo>> file_status() const override;
  Status write_value(platform::RegistryRoot root, std::string_view key, std::string_view name,
                     const platform::RegistryValue& value) override;
  Status delete_value(platform::RegistryRoot root, std::string_view key,
                      std::string_view name) override;
  Status update(const std::function<Status(platform::RegistryStore& held)>& body) override;

 private:
  struct Kept {
    // The store's file as a look before the reading found it (none: no file was there).
    std::optional<platform::FileInfo> status;
    Read read;
  };
  // The start's reading while the store's file is as that reading found it; let go otherwise.
  std::optional<Read> kept_while_unchanged() const;

  Wired<platform::RegistryStore> store_;
  mutable std::mutex mutex_;
  // None before the start's reading, after a change, or for a store that cannot tell one.
  mutable std::optional<Kept> kept_;
};

}  // namespace qo::app
