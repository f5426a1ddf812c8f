/*
 * Maps running jobs to the senders that cancel them; one mutex guards each access, so jobs and
 * commands may call in from different threads.
 */
#include "install/job_registry.h"

namespace qo::install {

process::CancelReceiver JobRegistry::insert(const std::string& job_id) {
  process::CancelSignal signal = process::make_cancel_signal();
  std::lock_guard lock(mutex_);
  jobs_.insert_or_assign(job_id, std::move(signal.sender));
  return std::move(signal.receiver);
}

void JobRegistry::remove(std::string_view job_id) {
  std::lock_guard lock(mutex_);
  if (auto found = jobs_.find(job_id); found != jobs_.end()) jobs_.erase(found);
}

Status JobRegistry::cancel(std::string_view job_id) {
  std::lock_guard lock(mutex_);
  const auto found = jobs_.find(job_id);
  if (found == jobs_.end()) return AppError::job_not_found(std::string(job_id));
  // The entry is kept, so a repeated cancel also succeeds until remove() is called.
  found->second.cancel();
  return {};
}

std::size_t JobRegistry::size() const {
  std::lock_guard lock(mutex_);
  return jobs_.size();
}

}  // namespace qo::install
