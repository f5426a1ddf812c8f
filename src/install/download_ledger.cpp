/*
 * Keeps three tables behind one mutex: claimed names, cancel flags by job id, and the digests of
 * finished files. Each member function takes the lock for its whole table access and calls no
 * other member, so the non-recursive mutex is never locked twice by one thread. Cancelling only
 * sets flags; the entries stay until each download ends its own.
 */
#include "install/download_ledger.h"

#include "core/ascii.h"

namespace qo::install {

std::string canonical_download_key(const platform::Files& files,
                                   const std::filesystem::path& file) {
  Result<std::filesystem::path> canonical = files.canonical(file);
  // A path that cannot be resolved is used as given, so recording and finding must both meet the
  // same outcome to agree on a key.
  return canonical.ok() ? canonical->string() : file.string();
}

bool DownloadLedger::claim(const std::string& name) {
  std::lock_guard guard(lock_);
  // The insertion is test and claim in one step under the lock, so of two callers with "A.msi" and
  // "a.msi" just one gets true.
  return running_.insert(to_lower_ascii(name)).second;
}

void DownloadLedger::release(const std::string& name) {
  std::lock_guard guard(lock_);
  running_.erase(to_lower_ascii(name));
}

std::shared_ptr<const std::atomic<bool>> DownloadLedger::start(const std::string& job_id) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard guard(lock_);
  jobs_.emplace(job_id, flag);
  return flag;
}

void DownloadLedger::end(const std::string& job_id,
                         const std::shared_ptr<const std::atomic<bool>>& flag) {
  std::lock_guard guard(lock_);
  auto [first, last] = jobs_.equal_range(job_id);
  for (auto it = first; it != last; ++it) {
    // Several downloads may share a job id, so the flag's identity picks the entry to remove and
    // the others stay cancellable.
    if (it->second == flag) {
      jobs_.erase(it);
      return;
    }
  }
}

bool DownloadLedger::cancel(const std::string& job_id) {
  std::lock_guard guard(lock_);
  auto [first, last] = jobs_.equal_range(job_id);
  for (auto it = first; it != last; ++it) it->second->store(true);
  return first != last;
}

void DownloadLedger::record(const std::string& canonical_path, DownloadedFile file) {
  std::lock_guard guard(lock_);
  // A later download to the same path replaces the earlier digest and verdict.
  files_.insert_or_assign(canonical_path, std::move(file));
}

std::optional<DownloadedFile> DownloadLedger::find(const std::string& canonical_path) const {
  std::lock_guard guard(lock_);
  auto found = files_.find(canonical_path);
  if (found == files_.end()) return std::nullopt;
  return found->second;
}

}  // namespace qo::install
