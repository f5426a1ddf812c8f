#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/build_info.h"
#include "shell/grant.h"
#include "shell/page_files.h"

namespace qo::shell {

// The program's identity, as the back end states it.
using qo::kProductName;
inline constexpr std::string_view kVersion = qo::kAppVersion;
inline constexpr std::string_view kIdentifier = qo::kAppIdentifier;

// The page's own origin: the custom scheme under which the page server answers.
inline constexpr std::string_view kAppScheme = "quorvalent";
inline constexpr std::string_view kAppOrigin = "quorvalent://localhost";
// The pseudo-origins of the asset and IPC protocols that the policy names. Neither scheme is
// registered with the web view, so nothing can be loaded from them.
inline constexpr std::string_view kAssetOrigin = "asset://localhost";
inline constexpr std::string_view kIpcOrigin = "ipc://localhost";

// The one window, "main".
struct WindowSettings {
  std::string label = "main";
  std::string title{kProductName};
  std::string start_page = "index.html";
  int width = 1080;
  int height = 720;
  int min_width = 900;
  int min_height = 600;
  bool centred = true;
  bool resizable = true;
  bool zoom_hotkeys = false;
};

struct PackageInfo {
  std::string name{kProductName};
  std::string version{kVersion};
  std::string authors = "Quorvalent developer tools team";
  std::string description =
      "Codex / Claude Code onboarding assistant \xE2\x80\x94 guided environment check, install, CC "
      "Switch configuration walkthrough, verification and auto-diagnosis.";
  std::string short_name = "quorvalent-onboarding";
};

// One directive of a content security policy: its name and its sources in order.
struct PolicyDirective {
  std::string name;
  std::vector<std::string> sources;
};
using ContentSecurityPolicy = std::vector<PolicyDirective>;

// The page's policy as the program stores it (five directives, no "script-src").
ContentSecurityPolicy stored_policy();
// Directives as "name source source", joined by "; ", no trailing semicolon.
std::string policy_text(const ContentSecurityPolicy& policy);

// Everything the shell is built from; built once at start, read-only afterwards.
struct AppContext {
  PackageInfo package;
  WindowSettings window;
  ContentSecurityPolicy policy;
  PageFiles page;
  const Grant& grant;
  std::span<const unsigned char> window_icon_png;
};

// Builds the context from the values fixed at build time. Throws std::runtime_error when the
// stored page lacks its entry page (a broken build).
AppContext build_app_context();

}  // namespace qo::shell
