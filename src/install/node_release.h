#pragma once

// The Node.js installer offered for download: the newest LTS release of the chosen download
// mirror, its installer's name and address, and its digest from the release's "SHASUMS256.txt".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "config/app_config.h"
#include "core/json_record.h"
#include "core/platform_kind.h"
#include "core/result.h"
#include "core/runtime.h"
#include "install/installer_release.h"
#include "net/http_client.h"
#include "secrets/mask.h"

namespace qo::install {

// The largest "SHASUMS256.txt" read: 256 KiB.
inline constexpr uint64_t kChecksumFileLimit = 256 * 1024;

// One release of the mirror's "index.json"; only `version` and `lts` are read.
struct DistEntry {
  std::string version;
  // The release line's code name when the release is LTS; anything else otherwise.
  json::Value lts;
};
QO_RECORD(DistEntry, version, lts)
QO_RECORD_DEFAULTS(DistEntry, lts)

using VersionTriple = std::tuple<uint64_t, uint64_t, uint64_t>;

// Looks the release up through `client` (an HTTPS-only client) on the mirror `mirror`.
// Its texts (errors, the log) show addresses as `mask` shows them.
Task<Result<InstallerRelease>> fetch_node_release(Runtime& rt, const net::HttpClient& client,
                                                  const config::MirrorEntry& mirror,
                                                  SecretMask mask = {});

// One GET of a UTF-8 text of at most `limit` bytes: Http {status, url} outside 2xx, Other
// "{url}: response too large", Other "{url}: <decoder text>" for invalid UTF-8.
Task<Result<std::string>> fetch_text_limited(Runtime& rt, const net::HttpClient& client,
                                             const std::string& url, uint64_t limit,
                                             SecretMask mask = {});

Result<std::vector<DistEntry>> parse_dist_index(std::string_view text);
// The LTS entry with the greatest version; the later one among equals.
std::optional<DistEntry> newest_lts(const std::vector<DistEntry>& entries);
// "v20.11.1" → (20, 11, 1); missing or unreadable parts are 0.
VersionTriple parse_dotted_version(std::string_view text);
std::optional<std::string> node_installer_file_name(std::string_view version, Platform platform,
                                                    std::string_view arch);
// "{base without trailing /}/{version trimmed}/{file}".
std::string join_dist_url(std::string_view base, std::string_view version, std::string_view file);
// The lower-case digest of the line of a checksum list that names `file`.
std::optional<std::string> find_checksum(std::string_view text, std::string_view file);

}  // namespace qo::install
