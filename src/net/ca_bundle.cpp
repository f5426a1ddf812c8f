#include "net/ca_bundle.h"

#include <curl/curl.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "net/http_error.h"
#include "net/transfer_library.h"
#include "platform/files.h"

namespace qo::net {

namespace {

AppError bundle_error(std::string cause) {
  return AppError::network(describe_http_error(HttpFailure::builder(std::move(cause))));
}

}  // namespace

// The transfer layer takes a folder as its default only when it holds certificates filed by
// subject hash: a handshake then reads only the few certificates it needs rather than parsing the
// whole bundle (well over a hundred) each time.
const std::optional<std::string>& system_ca_folder() {
  static const std::optional<std::string> folder = []() -> std::optional<std::string> {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> probe(curl_easy_init(), &curl_easy_cleanup);
    char* path = nullptr;
    if (!probe || curl_easy_getinfo(probe.get(), CURLINFO_CAPATH, &path) != CURLE_OK || !path) {
      return std::nullopt;
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(path, ec)) return std::nullopt;
    return std::string(path);
  }();
  return folder;
}

// The extra file exists for the tests' loopback servers; nothing in the product sets it.
Result<std::string> bundle_with_extra_ca(const platform::Files& files,
                                         const std::string& extra_path) {
  if (!transfer_layer_ready()) return bundle_error("cannot initialise the transfer library");
  const bool with_system = !system_ca_folder();
  // A CA bundle of every public authority is a few hundred KiB.
  constexpr std::uint64_t kMaxBundleBytes = 16 * 1024 * 1024;
  auto extra = files.read_file(extra_path, kMaxBundleBytes);
  if (!extra.ok()) {
    return bundle_error(fmt::format("cannot read QO_EXTRA_CA_FILE {}: {}", extra_path,
                                    extra.error().io_code().message()));
  }
  if (extra->find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
    return bundle_error(fmt::format("QO_EXTRA_CA_FILE {} holds no PEM certificate", extra_path));
  }
  std::string bundle;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> probe(curl_easy_init(), &curl_easy_cleanup);
  char* system_path = nullptr;
  if (with_system && probe &&
      curl_easy_getinfo(probe.get(), CURLINFO_CAINFO, &system_path) == CURLE_OK && system_path) {
    if (auto system = files.read_file(system_path, kMaxBundleBytes); system.ok())
      bundle = std::move(*system);
  }
  if (!bundle.empty() && bundle.back() != '\n') bundle += '\n';
  bundle += *extra;
  return bundle;
}

}  // namespace qo::net
