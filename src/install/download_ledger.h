#pragma once

// What this run of the program knows about its downloads: the file names being downloaded right
// now (one download per name at a time) and, for every file downloaded, its digest and whether it
// matched an expected one, by the file's canonical path. Nothing is stored on disk: a file from an
// earlier run counts as unverified.

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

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

  void record(const std::string& canonical_path, DownloadedFile file);
  std::optional<DownloadedFile> find(const std::string& canonical_path) const;

 private:
  mutable std::mutex lock_;
  std::set<std::string> running_;
  std::map<std::string, DownloadedFile> files_;
};

// The key of a file in the ledger: its canonical path as text (the path itself when it has none).
std::string canonical_download_key(const std::filesystem::path& file);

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

}  // namespace qo::install
