#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "core/result.h"
#include "process/cancel.h"

namespace qo::install {

// The running install jobs: each job's id with the sending side of its cancel signal. Held by the
// application state from start-up on, empty until the first job starts; start_install adds a job,
// the job removes itself just before its end event, cancel_install signals one. The lock is held
// only for the map operation and the signal, never while waiting.
class JobRegistry {
 public:
  JobRegistry() = default;
  JobRegistry(const JobRegistry&) = delete;
  JobRegistry& operator=(const JobRegistry&) = delete;

  // Registers the job with a new signal, not cancelled, and answers the job's receiver. An entry
  // of the same id is replaced; its old signal is dropped, which is no cancel request.
  process::CancelReceiver insert(const std::string& job_id);

  // Forgets the job, if it is registered.
  void remove(std::string_view job_id);

  // Asks the job to stop; the entry stays until the job ends. AppError::JobNotFound when no
  // running job has that id (also once it has ended).
  Status cancel(std::string_view job_id);

  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, process::CancelSender, std::less<>> jobs_;
};

}  // namespace qo::install
