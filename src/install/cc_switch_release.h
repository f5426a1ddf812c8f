#pragma once

// The CC Switch installer offered for download: the latest release from the company's intranet
// manifest or the releases API, the asset that best fits this machine, and its digest from the
// release or from the checksum files published beside it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

// The largest checksum file read: 64 KiB.
inline constexpr uint64_t kChecksumAssetLimit = 64 * 1024;

struct IntranetAsset {
  std::string name;
  std::string url;
  std::optional<std::string> sha256;
};
QO_RECORD(IntranetAsset, name, url, sha256)

struct IntranetManifest {
  std::string version;
  std::vector<IntranetAsset> assets;
};
QO_RECORD(IntranetManifest, version, assets)
QO_RECORD_DEFAULTS(IntranetManifest, assets)

struct GithubAsset {
  std::string name;
  std::string browser_download_url;
  std::optional<std::string> digest;
};
QO_RECORD(GithubAsset, name, browser_download_url, digest)

struct GithubRelease {
  std::string tag_name;
  std::vector<GithubAsset> assets;
};
QO_RECORD(GithubRelease, tag_name, assets)
QO_RECORD_DEFAULTS(GithubRelease, assets)

struct ReleaseAsset {
  std::string name;
  std::string url;
  std::optional<std::string> sha256;
};

struct CcSwitchRelease {
  std::string version;
  std::vector<ReleaseAsset> assets;
  std::string source;
};

enum class ArchClass { X64, Arm64, Other };

struct AssetScore {
  std::size_t index = 0;
  int score = 0;
};

// Looks the release up through `client` (an HTTPS-only client). Its texts (errors, the log) show
// addresses as `mask` shows them.
Task<Result<InstallerRelease>> fetch_cc_switch_release(Runtime& rt, const net::HttpClient& client,
                                                       const config::CcSwitchSpec& settings,
                                                       Platform platform, std::string_view arch,
                                                       SecretMask mask = {});

CcSwitchRelease release_assets_from_intranet(const IntranetManifest& manifest);
CcSwitchRelease release_assets_from_github(const GithubRelease& release);
// "v3.1.0" → "3.1.0"; "vNext", "V3.1.0" and "v" stay.
std::string strip_v_prefix(std::string_view text);
// 64 hexadecimal digits, after an optional "sha256:" or "SHA256:", lower-cased.
std::optional<std::string> parse_sha256_digest(const std::optional<std::string>& text);
ArchClass arch_class(std::string_view arch);
// kind + 10 × fit, or nothing when the asset does not fit this machine at all.
std::optional<AssetScore> score_release_asset(Platform platform, ArchClass arch, std::size_t index,
                                              std::string_view name);
// The sidecars of the chosen asset, then the "sha256sums" files, each group in release order.
std::vector<std::size_t> checksum_assets_for(const std::vector<ReleaseAsset>& assets,
                                             std::string_view asset_name);
bool is_sidecar_of(std::string_view name, std::string_view asset_name);
std::optional<std::string> parse_sidecar_digest(std::string_view text);
// Exactly three letters after the last "." (not a leading one), ASCII case ignored.
bool has_extension(std::string_view name, std::string_view extension);

}  // namespace qo::install
