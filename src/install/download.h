#pragma once

// download_file: fetches an installer over HTTPS into the downloads folder through a ".part"
// file, computing its SHA-256 on the way and reporting progress as "download://progress" events;
// the file gets its name only when complete and, when a digest was expected, matching.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_record.h"
#include "core/result.h"
#include "core/runtime.h"
#include "install/context.h"

namespace qo::install {

inline constexpr std::string_view kDownloadProgressEvent = "download://progress";

struct DownloadRequest {
  // Chosen by the page; only echoed in the progress events.
  std::string jobId;
  std::string url;
  std::string fileName;
  std::optional<std::string> expectedSha256;
};
QO_RECORD(DownloadRequest, jobId, url, fileName, expectedSha256)

struct DownloadResult {
  std::string path;
  uint64_t bytes = 0;
  std::string sha256;
  // True when an expected digest matched; absent when none was expected.
  std::optional<bool> verified;
};
QO_RECORD(DownloadResult, path, bytes, sha256, verified)

struct DownloadProgress {
  std::string jobId;
  uint64_t downloaded = 0;
  // The declared length of the body; absent when the answer declares none.
  std::optional<uint64_t> total;
};
QO_RECORD(DownloadProgress, jobId, downloaded, total)

// Names of files in the downloads folder are at most this many characters long.
inline constexpr std::size_t kMaxFileNameChars = 200;

Task<Result<DownloadResult>> download_file(InstallContext ctx, DownloadRequest request);

// Stops the running downloads of `job_id`: each answers Other "download cancelled" and leaves no
// partial file. JobNotFound when none runs.
Status cancel_download(DownloadLedger& downloads, const std::string& job_id);

// The "downloads" subfolder of the application's cache folder (not created here).
Result<std::filesystem::path> downloads_dir(const platform::KnownFolders& folders);

// The name trimmed, or InvalidInput "invalid file name: <reason>".
Result<std::string> check_file_name(std::string_view name);

// Trimmed, without one leading "sha256:" or "SHA256:", ASCII lower-cased.
std::string normalize_digest(std::string_view text);
// Both normalised texts are non-empty and equal.
bool digests_match(std::string_view expected, std::string_view actual);

}  // namespace qo::install
