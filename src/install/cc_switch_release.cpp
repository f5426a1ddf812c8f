/*
 * Turns a release listing into one installer to download. A listing from either source is decoded
 * and converted to the same CcSwitchRelease, so choosing an asset and finding its digest do not
 * depend on where it came from. Each asset name is scored against the platform and architecture,
 * and the best one wins. Its digest comes from the listing if usable there, otherwise from
 * checksum files read one by one until one gives it. A missing digest does not fail the lookup,
 * but a missing installer does.
 */
#include "install/cc_switch_release.h"

#include <cctype>

#include <fmt/format.h>

#include "core/ascii.h"
#include "core/logging.h"
#include "core/text.h"
#include "core/utf8.h"
#include "install/node_release.h"
#include "install/release_fetch.h"

namespace qo::install {
namespace {

using text::trim;

bool contains(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view word : words) {
    if (contains(text, word)) return true;
  }
  return false;
}

// Ranks the package type, higher being preferred; nothing means this platform cannot install it.
// The name must already be lower-cased, because the "setup.exe" test is case-sensitive. That test
// comes before the plain "exe" one, which would also match and give 1 instead of 3. Linux has no
// accepted type, so a lookup there ends as unsupported.
std::optional<int> asset_kind(Platform platform, std::string_view lower) {
  switch (platform) {
    case Platform::Windows:
      if (lower.ends_with("setup.exe")) return 3;
      if (has_extension(lower, "msi")) return 2;
      if (has_extension(lower, "exe")) return 1;
      return std::nullopt;
    case Platform::Macos:
      if (has_extension(lower, "dmg")) return 1;
      return std::nullopt;
    case Platform::Linux:
    case Platform::Unknown: return std::nullopt;
  }
  return std::nullopt;
}

// Ranks how well the architecture named in the file suits the machine: 3 for an exact match, 2 for
// a universal build, 1 when no architecture is named. Nothing rules the asset out, while 0 keeps
// it as a last resort.
std::optional<int> asset_fit(ArchClass arch, std::string_view lower) {
  const bool x64 = contains_any(lower, {"x86_64", "amd64", "x64"});
  const bool arm = contains_any(lower, {"aarch64", "arm64"});
  // "x86_64" also contains "x86", so the short word counts only when no 64-bit name was found.
  const bool x86 = contains_any(lower, {"ia32", "i686"}) || (!x64 && contains(lower, "x86"));
  const bool universal = contains(lower, "universal");
  switch (arch) {
    case ArchClass::X64:
      if (x64) return 3;
      if (arm) return std::nullopt;
      // An x64 machine can run a 32-bit x86 build, so it stays eligible, but below a file that
      // names no architecture.
      if (x86) return 0;
      return universal ? 2 : 1;
    case ArchClass::Arm64:
      if (arm) return 3;
      if (x64 || x86) return std::nullopt;
      return universal ? 2 : 1;
    case ArchClass::Other: return universal ? 2 : 1;
  }
  return std::nullopt;
}

// A document of the releases API or the manifest: one limited GET decoded as T; every failure to
// read or decode it is Network "body".
template <class T>
Task<Result<T>> fetch_document(Runtime& rt, const net::HttpClient& client, net::HttpRequest request,
                               SecretMask mask) {
  // Taken before the request is moved into get_limited below, after which its URL can no longer be
  // relied on.
  const std::string shown = mask.mask_address(request.url);
  const LimitedGet rules{.status_url = shown,
                         .too_large = AppError::other(fmt::format("{}: response too large", shown)),
                         .limit = kReleaseDocumentLimit};
  Result<std::string> body = co_await get_limited(rt, client, std::move(request), rules);
  if (!body.ok()) co_return body.error();
  auto value = json::parse(*body);
  if (!value.ok()) co_return AppError::network("body");
  Result<T> document = json::read<T>(*value);
  if (!document.ok()) co_return AppError::network("body");
  co_return std::move(*document);
}

// One checksum file's digest for the chosen asset; an error when it could not be read.
Task<Result<std::optional<std::string>>> read_checksum_asset(Runtime& rt,
                                                             const net::HttpClient& client,
                                                             const ReleaseAsset& asset,
                                                             std::string_view chosen,
                                                             SecretMask mask) {
  if (!is_https_url(asset.url)) co_return plain_http_lookup();
  const LimitedGet rules{.status_url = mask.mask_address(asset.url),
                         .too_large = AppError::invalid_input("checksum file too large"),
                         .limit = kChecksumAssetLimit};
  Result<std::string> body =
      co_await get_limited(rt, client, net::HttpRequest::get(asset.url), rules);
  if (!body.ok()) co_return body.error();
  // Decoding is lossy so that a stray invalid byte, say in another file's name, does not make the
  // whole list unreadable.
  const std::string text = decode_utf8_lossy(*body);
  std::optional<std::string> digest = find_checksum(text, chosen);
  // A sidecar is tied to the asset by its own name, so a bare digest without a file name is
  // enough. In a shared list the first digest may belong to another file, so there a missing entry
  // stays missing.
  if (!digest && is_sidecar_of(asset.name, chosen)) digest = parse_sidecar_digest(text);
  co_return digest;
}

}  // namespace

// Because only the part after the last dot counts, "app.msi.sha256" is not taken for an installer;
// "app.msix" fails on its length.
bool has_extension(std::string_view name, std::string_view extension) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view found = name.substr(dot + 1);
  return found.size() == 3 && iequals_ascii(found, extension);
}

std::string strip_v_prefix(std::string_view text) {
  text = trim(text);
  // The length test comes first so that text[1] exists; the cast is needed because isdigit is
  // undefined for negative char values.
  if (text.size() >= 2 && text[0] == 'v' && std::isdigit(static_cast<unsigned char>(text[1]))) {
    text.remove_prefix(1);
  }
  return std::string(text);
}

std::optional<std::string> parse_sha256_digest(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view rest = trim(*text);
  // Seven is the length of either prefix. Another spelling such as "Sha256:" is not removed, so 7
  // + 64 = 71 characters fail the length test below.
  if (rest.starts_with("sha256:") || rest.starts_with("SHA256:")) rest = trim(rest.substr(7));
  if (rest.size() != 64) return std::nullopt;
  for (char c : rest) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return to_lower_ascii(rest);
}

CcSwitchRelease release_assets_from_intranet(const IntranetManifest& manifest) {
  CcSwitchRelease release{.version = strip_v_prefix(manifest.version), .source = "intranet"};
  for (const IntranetAsset& asset : manifest.assets) {
    // A malformed digest becomes an absent one here, which later sends the lookup to the checksum
    // files instead of failing it.
    release.assets.push_back(
        {.name = asset.name, .url = asset.url, .sha256 = parse_sha256_digest(asset.sha256)});
  }
  return release;
}

CcSwitchRelease release_assets_from_github(const GithubRelease& github) {
  CcSwitchRelease release{.version = strip_v_prefix(github.tag_name), .source = "github"};
  for (const GithubAsset& asset : github.assets) {
    release.assets.push_back({.name = asset.name,
                              .url = asset.browser_download_url,
                              .sha256 = parse_sha256_digest(asset.digest)});
  }
  return release;
}

// Compares whole names, not parts of them. A name in neither list is Other, for which asset_fit
// rules nothing out.
ArchClass arch_class(std::string_view arch) {
  const std::string lower = to_lower_ascii(arch);
  if (lower == "x64" || lower == "amd64" || lower == "x86_64") return ArchClass::X64;
  if (lower == "arm64" || lower == "aarch64") return ArchClass::Arm64;
  return ArchClass::Other;
}

std::optional<AssetScore> score_release_asset(Platform platform, ArchClass arch, std::size_t index,
                                              std::string_view name) {
  const std::string lower = to_lower_ascii(name);
  const std::optional<int> kind = asset_kind(platform, lower);
  if (!kind) return std::nullopt;
  const std::optional<int> fit = asset_fit(arch, lower);
  if (!fit) return std::nullopt;
  // The type is at most 3, so a step in fit outweighs it. On Windows x64, "app-x64.msi" scores 2 +
  // 10 × 3 = 32 and beats "app-universal-setup.exe" with 3 + 10 × 2 = 23.
  return AssetScore{.index = index, .score = *kind + 10 * *fit};
}

bool is_sidecar_of(std::string_view name, std::string_view asset_name) {
  // Seven is the length of ".sha256": "app.msi.sha256" has 14 characters against 7 for "app.msi".
  // With the length settled, the substr below is exactly the part before the suffix.
  if (name.size() != asset_name.size() + 7) return false;
  if (!name.ends_with(".sha256") && !name.ends_with(".SHA256")) return false;
  return iequals_ascii(name.substr(0, asset_name.size()), asset_name);
}

std::vector<std::size_t> checksum_assets_for(const std::vector<ReleaseAsset>& assets,
                                             std::string_view asset_name) {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < assets.size(); ++i) {
    if (is_sidecar_of(assets[i].name, asset_name)) order.push_back(i);
  }
  for (std::size_t i = 0; i < assets.size(); ++i) {
    // Sidecars are left out of the second pass so that no index is listed twice and no file is
    // fetched twice.
    if (!is_sidecar_of(assets[i].name, asset_name) &&
        to_lower_ascii(assets[i].name).starts_with("sha256sums")) {
      order.push_back(i);
    }
  }
  return order;
}

// The first line that is neither blank nor a "#" comment decides: its text up to the first white
// space must be the digest. If it is not, the result is nothing and later lines are not tried.
std::optional<std::string> parse_sidecar_digest(std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.starts_with('#')) continue;
    std::size_t blank = 0;
    while (blank < line.size() && !std::isspace(static_cast<unsigned char>(line[blank]))) ++blank;
    return parse_sha256_digest(std::string(line.substr(0, blank)));
  }
  return std::nullopt;
}

Task<Result<InstallerRelease>> fetch_cc_switch_release(Runtime& rt, const net::HttpClient& client,
                                                       const config::CcSwitchSpec& settings,
                                                       Platform platform, std::string_view arch,
                                                       SecretMask mask) {
  const auto logger = log::get(log::kInstallCcSwitch);
  CcSwitchRelease release;
  // A configured mirror replaces the releases API altogether: when it fails, its error is returned
  // and the API is not asked.
  if (std::string_view mirror = trim(settings.intranetMirror); !mirror.empty()) {
    while (mirror.ends_with('/')) mirror.remove_suffix(1);
    // The trailing slashes are gone by now, so "a/b//" gives "a/b/latest.json".
    const std::string url = fmt::format("{}/latest.json", mirror);
    if (!is_https_url(url)) co_return plain_http_lookup();
    auto manifest =
        co_await fetch_document<IntranetManifest>(rt, client, net::HttpRequest::get(url), mask);
    if (!manifest.ok()) co_return manifest.error();
    release = release_assets_from_intranet(*manifest);
  } else {
    const std::string_view api = trim(settings.releasesApi);
    if (api.empty()) co_return AppError::config("ccSwitch.releasesApi is empty");
    if (!is_https_url(api)) co_return plain_http_lookup();
    net::HttpRequest request = net::HttpRequest::get(std::string(api));
    request.headers = {{"Accept", "application/vnd.github+json"},
                       {"X-GitHub-Api-Version", "2022-11-28"}};
    auto github = co_await fetch_document<GithubRelease>(rt, client, std::move(request), mask);
    if (!github.ok()) co_return github.error();
    release = release_assets_from_github(*github);
  }

  const ArchClass cls = arch_class(arch);
  std::optional<AssetScore> best;
  for (std::size_t i = 0; i < release.assets.size(); ++i) {
    auto scored = score_release_asset(platform, cls, i, release.assets[i].name);
    // The strict comparison keeps the earlier asset on a tie, so release order settles equal
    // scores.
    if (scored && (!best || scored->score > best->score)) best = scored;
  }
  if (!best) {
    co_return AppError::unsupported(fmt::format("no CC Switch installer for {}/{} in {} {}",
                                                enum_identifier(platform), arch, release.source,
                                                release.version));
  }
  // Refers into release.assets, so that vector must not change from here to the end.
  const ReleaseAsset& chosen = release.assets[best->index];

  // A digest from the listing is final: no checksum file is fetched then.
  std::optional<std::string> digest = chosen.sha256;
  if (!digest) {
    for (std::size_t index : checksum_assets_for(release.assets, chosen.name)) {
      const ReleaseAsset& sums = release.assets[index];
      auto read = co_await read_checksum_asset(rt, client, sums, chosen.name, mask);
      // An unreadable checksum file, including one whose address is not HTTPS, costs only a
      // warning, and the next one is tried.
      if (!read.ok()) {
        logger->warn("cannot read checksum asset {}: {}", sums.name, read.error().message());
        continue;
      }
      if (*read) {
        digest = std::move(*read);
        break;
      }
      logger->info("checksum asset {} does not list {}", sums.name, chosen.name);
    }
  }
  // Logged before the return below moves the digest out.
  logger->info("cc-switch release {} from {}: asset {} (sha256 {})", release.version,
               release.source, chosen.name, digest ? "known" : "unknown");
  // An empty sha256 here means that neither the listing nor a checksum file gave a digest.
  co_return InstallerRelease{.target = InstallTarget::CcSwitch,
                             .version = release.version,
                             .assetName = chosen.name,
                             .downloadUrl = chosen.url,
                             .sha256 = std::move(digest),
                             .source = release.source,
                             .requiresAdmin = false};
}

}  // namespace qo::install
