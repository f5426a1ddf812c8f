/*
 * Works out what to download for an install target: version, file name, address and source. The
 * Codex desktop client is answered from the settings alone, while Node.js and CC Switch are looked
 * up over a client made for release lookups. The npm targets are refused, since they have no
 * installer file. Mirror selection comes first and is awaited even for targets that end in a
 * refusal.
 */
#include "install/fetch_installer_release.h"

#include "core/build_info.h"
#include "core/text.h"
#include "install/cc_switch_release.h"
#include "install/node_release.h"
#include "install/release_fetch.h"
#include "machine/mirrors.h"

namespace qo::install {

// Builds the release from the configured address without any request, so the version is just
// "latest" and no digest is known to check the file against. An address that is blank after
// trimming is a configuration error.
Result<InstallerRelease> codex_app_release(const config::CodexAppSpec& settings, Platform platform,
                                           std::string_view arch) {
  const std::string* setting = nullptr;
  std::string_view fallback = "ChatGPT (Codex).msix";
  switch (platform) {
    case Platform::Windows:
      // Both spellings of the 64-bit ARM name are accepted; every other architecture gets the x64
      // package.
      setting = (arch == "arm64" || arch == "aarch64") ? &settings.windowsMsixArm64
                                                       : &settings.windowsMsixX64;
      break;
    case Platform::Macos:
      setting = &settings.macosDmg;
      fallback = "ChatGPT (Codex).dmg";
      break;
    case Platform::Linux:
    case Platform::Unknown:
      return AppError::unsupported("the Codex desktop client ships for Windows and macOS only");
  }
  // The pointer is set here, as the platforms that leave it null have already returned. The view
  // points into the settings, so the result below copies its text.
  const std::string_view url = text::trim(*setting);
  if (url.empty()) {
    return AppError::config("codexApp download url is not configured for this platform");
  }
  const std::size_t slash = url.rfind('/');
  std::string_view name = slash == std::string_view::npos ? url : url.substr(slash + 1);
  // The file name is the text after the last slash: "files/app.msix" gives "app.msix". An address
  // ending in a slash gives an empty name, and "app.msix?v=2" holds a "?", which check_file_name
  // refuses, so both take the fixed name instead.
  if (name.empty() || name.find('?') != std::string_view::npos) name = fallback;
  return InstallerRelease{.target = InstallTarget::CodexApp,
                          .version = "latest",
                          .assetName = std::string(name),
                          .downloadUrl = std::string(url),
                          .sha256 = std::nullopt,
                          .source = "static",
                          .requiresAdmin = false};
}

// The context is taken by value, so it lives in the coroutine's frame and the references handed to
// the awaited calls stay valid while this is suspended.
Task<Result<InstallerRelease>> fetch_installer_release(InstallContext ctx, InstallTarget target) {
  // Every target waits for the same probes; only Node.js uses their choice.
  const machine::MirrorSelection selection = co_await machine::select_mirrors(
      ctx.runtime, *ctx.http, *ctx.clock, ctx.config.mirrors, std::nullopt);
  // Fixed to Windows, so the macOS and unsupported branches above are not reached from here.
  const Platform platform = Platform::Windows;
  switch (target) {
    case InstallTarget::Codex:
    case InstallTarget::ClaudeCode:
      co_return AppError::invalid_input("npm packages are installed by command, not downloaded");
    case InstallTarget::CodexApp: co_return codex_app_release(ctx.config.codexApp, platform, kArch);
    case InstallTarget::Node:
    case InstallTarget::CcSwitch: break;
  }
  // Made only for the two targets that ask a server; a client that cannot be built ends the lookup
  // with its error.
  auto client = release_lookup_client(*ctx.env, *ctx.files);
  if (!client.ok()) co_return client.error();
  if (target == InstallTarget::Node) {
    co_return co_await fetch_node_release(ctx.runtime, **client, selection.nodeDist, ctx.secrets);
  }
  co_return co_await fetch_cc_switch_release(ctx.runtime, **client, ctx.config.ccSwitch, platform,
                                             kArch, ctx.secrets);
}

}  // namespace qo::install
