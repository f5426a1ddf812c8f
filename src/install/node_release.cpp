/*
 * Finds the newest long-term-support Node.js release on a mirror and the installer to download for
 * it. fetch_node_release reads index.json, picks the LTS entry with the highest version, derives
 * the file name from it and then looks that name up in SHASUMS256.txt. Index failures end the
 * lookup, while a missing checksum only leaves the digest out. Both documents go through
 * fetch_text_limited, which refuses plain HTTP, bounds the size and masks the address in its
 * errors. The remaining functions are text handling without requests.
 */
#include "install/node_release.h"

#include <cctype>
#include <charconv>

#include <fmt/format.h>

#include "core/ascii.h"
#include "core/build_info.h"
#include "core/logging.h"
#include "core/text.h"
#include "core/utf8.h"
#include "install/release_fetch.h"

namespace qo::install {
namespace {

using text::trim;

// One leading plus sign is skipped, then the whole part must be decimal digits: "11" gives 11,
// while "1-rc", an empty part or a number too large for 64 bits gives 0.
uint64_t version_part(std::string_view part) {
  if (part.starts_with('+')) part.remove_prefix(1);
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (part.empty() || ec != std::errc() || end != part.data() + part.size()) return 0;
  return value;
}

bool is_hex_digest(std::string_view token) {
  if (token.size() != 64) return false;
  for (char c : token) {
    // isxdigit and isspace are undefined for most negative values, so bytes above 127 are cast
    // first.
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::vector<std::string_view> split_blanks(std::string_view line) {
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    std::size_t start = i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i > start) tokens.push_back(line.substr(start, i - start));
  }
  return tokens;
}

}  // namespace

Task<Result<std::string>> fetch_text_limited(Runtime& rt, const net::HttpClient& client,
                                             const std::string& url, uint64_t limit,
                                             SecretMask mask) {
  if (!is_https_url(url)) co_return plain_http_lookup();
  // The mirror's address may carry a password: errors name it masked.
  const std::string shown = mask.mask_address(url);
  const LimitedGet rules{.status_url = shown,
                         .too_large = AppError::other(fmt::format("{}: response too large", shown)),
                         .limit = limit};
  // The request needs the real address; only the messages use the masked one.
  Result<std::string> body = co_await get_limited(rt, client, net::HttpRequest::get(url), rules);
  if (!body.ok()) co_return body.error();
  if (!is_valid_utf8(*body)) {
    co_return AppError::other(fmt::format("{}: stream did not contain valid UTF-8", shown));
  }
  co_return std::move(*body);
}

Result<std::vector<DistEntry>> parse_dist_index(std::string_view text) {
  auto value = json::parse(text);
  if (!value.ok()) return value.error();
  return json::read_document<std::vector<DistEntry>>(*value);
}

std::optional<DistEntry> newest_lts(const std::vector<DistEntry>& entries) {
  std::optional<DistEntry> kept;
  for (const DistEntry& entry : entries) {
    // The index gives a codename string for an LTS release and false for others.
    if (!entry.lts.is_string()) continue;
    // Compared as numbers, because as text "v9" would sort above "v10". On equal versions the
    // later entry replaces the kept one.
    if (kept && parse_dotted_version(kept->version) > parse_dotted_version(entry.version)) continue;
    kept = entry;
  }
  return kept;
}

// "v20.11.1" gives {20, 11, 1} and "v18" gives {18, 0, 0}; a fourth part is ignored.
VersionTriple parse_dotted_version(std::string_view text) {
  while (text.starts_with('v')) text.remove_prefix(1);
  uint64_t parts[3] = {0, 0, 0};
  for (int i = 0; i < 3 && !text.empty(); ++i) {
    const std::size_t dot = text.find('.');
    parts[i] = version_part(text.substr(0, dot));
    // Without this stop, npos + 1 would wrap to 0 and nothing would be removed, so "18" would read
    // as {18, 18, 18}.
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return {parts[0], parts[1], parts[2]};
}

// The version keeps its leading v: "v20.11.1" with x86_64 gives "node-v20.11.1-x64.msi". The macOS
// package name carries no architecture; an unknown Windows architecture or another platform has no
// name.
std::optional<std::string> node_installer_file_name(std::string_view version, Platform platform,
                                                    std::string_view arch) {
  const std::string_view v = trim(version);
  switch (platform) {
    case Platform::Windows: {
      std::string_view word;
      if (arch == "x86_64" || arch == "amd64" || arch == "x64") word = "x64";
      if (arch == "aarch64" || arch == "arm64") word = "arm64";
      if (arch == "x86" || arch == "i686") word = "x86";
      if (word.empty()) return std::nullopt;
      return fmt::format("node-{}-{}.msi", v, word);
    }
    case Platform::Macos: return fmt::format("node-{}.pkg", v);
    case Platform::Linux:
    case Platform::Unknown: return std::nullopt;
  }
  return std::nullopt;
}

std::string join_dist_url(std::string_view base, std::string_view version, std::string_view file) {
  return fmt::format("{}/{}/{}", text::trim_end_of(base, "/"), trim(version), file);
}

// Accepts digest and name in either order on a line, so the plain "digest  name" and the "SHA256
// (name) = digest" layouts both match. Lines without a digest are skipped, and the first line with
// a digest that names the file wins.
std::optional<std::string> find_checksum(std::string_view text, std::string_view file) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may have no newline; end + 1 would wrap to 0 there and the same text would be
    // read forever.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim(line);
    if (line.empty() || line.starts_with('#')) continue;
    const std::vector<std::string_view> tokens = split_blanks(line);
    std::optional<std::string_view> digest;
    for (std::string_view token : tokens) {
      if (is_hex_digest(text::trim_of(token, ",:;"))) {
        digest = text::trim_of(token, ",:;");
        break;
      }
    }
    if (!digest) continue;
    for (std::string_view token : tokens) {
      std::string_view name = text::trim_of(token, "\"'()*:");
      if (name.starts_with("./")) name.remove_prefix(2);
      // The whole token must match, so "win-x64/node.exe" is not taken for "node.exe".
      if (iequals_ascii(name, file)) return to_lower_ascii(*digest);
    }
  }
  return std::nullopt;
}

// rt, client and mirror are held by reference across the awaits and base views into mirror.url, so
// the caller must keep them alive until the task ends.
Task<Result<InstallerRelease>> fetch_node_release(Runtime& rt, const net::HttpClient& client,
                                                  const config::MirrorEntry& mirror,
                                                  SecretMask mask) {
  const std::string_view base = trim(mirror.url);
  if (base.empty()) co_return AppError::config("node dist mirror url is empty");
  const std::string index_url = fmt::format("{}/index.json", text::trim_end_of(base, "/"));
  Result<std::string> index =
      co_await fetch_text_limited(rt, client, index_url, kReleaseDocumentLimit, mask);
  if (!index.ok()) co_return index.error();
  Result<std::vector<DistEntry>> entries = parse_dist_index(*index);
  if (!entries.ok()) {
    co_return AppError::serde(
        fmt::format("{}: {}", mask.mask_address(index_url), entries.error().text()));
  }
  const std::optional<DistEntry> chosen = newest_lts(*entries);
  if (!chosen) {
    co_return AppError::other(
        fmt::format("{}: no LTS release listed", mask.mask_address(index_url)));
  }
  const Platform platform = Platform::Windows;
  const std::optional<std::string> file =
      node_installer_file_name(chosen->version, platform, kArch);
  if (!file) {
    co_return AppError::unsupported(
        fmt::format("no Node.js installer for {}/{}", enum_identifier(platform), kArch));
  }

  const auto logger = log::get(log::kInstallNode);
  std::optional<std::string> digest;
  const std::string sums_url = join_dist_url(base, chosen->version, "SHASUMS256.txt");
  Result<std::string> sums =
      co_await fetch_text_limited(rt, client, sums_url, kChecksumFileLimit, mask);
  if (sums.ok()) {
    // Still empty when the list does not name the file.
    digest = find_checksum(*sums, *file);
  } else {
    logger->warn("SHASUMS256.txt unavailable from {}: {}", mask.mask_address(sums_url),
                 sums.error().message());
  }
  logger->info("node lts {} from {}: {} (sha256 {})", chosen->version, mirror.id, *file,
               digest ? "known" : "unknown");
  co_return InstallerRelease{.target = InstallTarget::Node,
                             .version = chosen->version,
                             .assetName = *file,
                             .downloadUrl = join_dist_url(base, chosen->version, *file),
                             .sha256 = std::move(digest),
                             .source = mirror.id,
                             .requiresAdmin = true};
}

}  // namespace qo::install
