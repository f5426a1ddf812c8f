#pragma once

#include <map>
#include <mutex>
#include <string>

#include "process/cancel.h"

namespace qo::install {

// The running install jobs: each job's id with the sending side of its cancel signal. Held by the
// application state from start-up on, empty until the first job starts; the install commands add
// and remove their jobs, cancel_install signals one.
class JobRegistry {
 public:
  JobRegistry() = default;
  JobRegistry(const JobRegistry&) = delete;
  JobRegistry& operator=(const JobRegistry&) = delete;

 private:
  std::mutex mutex_;
  std::map<std::string, process::CancelSender, std::less<>> jobs_;
};

}  // namespace qo::install
