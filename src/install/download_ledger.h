#pragma once

// What this run of the program knows about its downloads: the file names being downloaded right
// now (one download per name at a time), the running downloads by job id (so that the user can
// cancel one) and, for every file downloaded, its digest and whether it matched an expected one,
// by the file's canonical path. Nothing is stored on disk: a file from an earlier run counts as
// unverified.

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/files.h"

namespace qo::install {

struct DownloadedFile {
  // 64 lower-case hexadecimal digits.
  std::string sha256;
  // The digest matched an expected one.
  bool verified = false;
};

class DownloadLedger {
 public:
  // Claims `name` for one download; false when a download of that name is already running.
  // Names compare ignoring ASCII case, as the downloads folder's file names do on Windows.
  bool claim(const std::string& name);
  void release(const std::string& name);

  // Registers a running download under its job id; its flag turns true when it is cancelled.
  std::shared_ptr<const std::atomic<bool>> start(const std::string& job_id);
  void end(const std::string& job_id, const std::shared_ptr<const std::atomic<bool>>& flag);
  // Asks the running downloads of `job_id` to stop; false when none runs.
  bool cancel(const std::string& job_id);

  void record(const std::string& canonical_path, DownloadedFile file);
  std::optional<DownloadedFile> find(const std::string& canonical_path) const;

 private:
  mutable std::mutex lock_;
  std::set<std::string> running_;
  std::multimap<std::string, std::shared_ptr<std::atomic<bool>>> jobs_;
  std::map<std::string, DownloadedFile> files_;
};

// The key of a file in the ledger: its canonical path as text (the path itself when it has none).
std::string canonical_download_key(const platform::Files& files, const std::filesystem::path& file);

// Holds a name's claim until it goes out of scope.
class DownloadClaim {
 public:
  DownloadClaim(DownloadLedger& ledger, std::string name)
      : ledger_(&ledger), name_(std::move(name)), held_(ledger.claim(name_)) {}
  ~DownloadClaim() {
    if (held_) ledger_->release(name_);
  }
  DownloadClaim(const DownloadClaim&) = delete;
  DownloadClaim& operator=(const DownloadClaim&) = delete;
  bool held() const { return held_; }

 private:
  DownloadLedger* ledger_;
  std::string name_;
  bool held_;
};

// Holds a download's registration under its job id until it goes out of scope.
class DownloadRun {
 public:
  DownloadRun(DownloadLedger& ledger, std::string job_id)
      : ledger_(&ledger), job_id_(std::move(job_id)), flag_(ledger.start(job_id_)) {}
  ~DownloadRun() { ledger_->end(job_id_, flag_); }
  DownloadRun(const DownloadRun&) = delete;
  DownloadRun& operator=(const DownloadRun&) = delete;
  bool cancelled() const { return flag_->load(); }
  // A flag that stays valid for whoever holds it.
  std::shared_ptr<const std::atomic<bool>> flag() const { return flag_; }

 private:
  DownloadLedger* ledger_;
  std::string job_id_;
  std::shared_ptr<const std::atomic<bool>> flag_;
};

}  // namespace qo::install
