/*
 * Lets changes of one store file happen one at a time, between threads on a shared recursive mutex
 * and between processes through an exclusive `flock` on a neighbouring file. The hold's
 * constructor takes both and its destructor gives them back, while nested holds on the same thread
 * only move the gate's counter. A failure to get the file lock is kept in the hold's status, so
 * the caller must check that before changing the store.
 */
#include "platform/registry_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "platform/file_lock.h"
#include "platform/regular_file.h"

namespace qo::platform {

namespace {

namespace fs = std::filesystem;

// How long a change waits for another process's change of the same store.
constexpr auto kLockPatience = std::chrono::seconds(10);
constexpr auto kLockRetry = std::chrono::milliseconds(5);

AppError not_regular_lock_file(const fs::path& lock_file, int err) {
  return AppError::io_message(fmt::format("{} is not a regular file", lock_file.string()),
                              std::error_code(err, std::system_category()));
}

// Opens (or creates) the lock file; only a regular file is taken. A link is never followed, so a
// dangling one never creates its target, and a FIFO in its place cannot hold the opening.
Result<int> open_lock_file(const fs::path& lock_file) {
  const RegularFileOpening opening = open_regular_file(lock_file, O_RDWR | O_CREAT, 0600);
  if (!opening.refused.empty()) return not_regular_lock_file(lock_file, opening.error);
  if (opening.fd < 0) {
    return AppError::io_message(std::strerror(opening.error),
                                std::error_code(opening.error, std::system_category()));
  }
  return opening.fd;
}

}  // namespace

std::shared_ptr<StoreGate> gate_for(const std::optional<fs::path>& file) {
  static std::mutex table_lock;
  static std::map<std::string, std::shared_ptr<StoreGate>> table;
  std::string id;
  if (file) {
    std::error_code ec;
    fs::path absolute = fs::absolute(*file, ec);
    // Made absolute and normalised so that spellings such as `/a/x/../s.json` and `/a/s.json`
    // reach the same gate. Symbolic links are not resolved.
    id = (ec ? *file : absolute).lexically_normal().string();
  }
  std::lock_guard guard(table_lock);
  auto& entry = table[id];
  if (!entry) entry = std::make_shared<StoreGate>();
  return entry;
}

JsonRegistryStore::ChangeHold::ChangeHold(const JsonRegistryStore& store)
    : gate_(*store.gate_), turn_(gate_.mutex) {
  // A second `flock` through a new descriptor would conflict with this process's own lock, so a
  // nested hold only counts.
  if (gate_.depth > 0) {
    ++gate_.depth;
    return;
  }
  const fs::path lock_file = store.lock_file();
  std::error_code ec;
  // The error is dropped because a missing folder makes the opening below fail, and that is
  // reported.
  fs::create_directories(lock_file.parent_path(), ec);
  auto opened = open_lock_file(lock_file);
  if (!opened.ok()) {
    status_ = AppError::io_message(fmt::format("cannot lock the registry file {}: {}",
                                               store.file_->string(), opened.error().text()),
                                   opened.error().io_code());
    return;
  }
  const int fd = *opened;
  const auto give_up = std::chrono::steady_clock::now() + kLockPatience;
  WaitNotice notice(store.lock_wait_);
  // Non-blocking attempts keep the deadline in force; a plain `LOCK_EX` could wait without end.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    if ((err != EWOULDBLOCK && err != EINTR) || std::chrono::steady_clock::now() > give_up) {
      ::close(fd);
      status_ = AppError::io_message(
          fmt::format("the registry file {} is held by another process", store.file_->string()),
          std::error_code(err == EINTR ? EWOULDBLOCK : err, std::system_category()));
      return;
    }
    if (err == EWOULDBLOCK) notice.tell();
    std::this_thread::sleep_for(kLockRetry);
  }
  gate_.fd = fd;
  gate_.depth = 1;
}

JsonRegistryStore::ChangeHold::~ChangeHold() {
  // A failed hold never raised `depth`, so its status is tested before the decrement. `turn_` is
  // released after this body, which keeps the mutex held during the close.
  if (!status_.ok() || --gate_.depth > 0) return;
  ::close(gate_.fd);  // releases the lock
  gate_.fd = -1;
}

fs::path JsonRegistryStore::lock_file() const {
  return file_ ? fs::path(file_->string() + ".lock") : fs::path();
}

}  // namespace qo::platform
