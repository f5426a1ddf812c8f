#include "shell/app_context.h"

#include <stdexcept>

namespace qo::shell {

ContentSecurityPolicy stored_policy() {
  return {
      {"default-src", {"'self'"}},
      {"img-src", {"'self'", "asset:", std::string(kAssetOrigin), "data:", "https:"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"connect-src", {"'self'", "ipc:", std::string(kIpcOrigin)}},
      {"font-src", {"'self'", "data:"}},
  };
}

std::string policy_text(const ContentSecurityPolicy& policy) {
  std::string out;
  for (const PolicyDirective& directive : policy) {
    if (!out.empty()) out += "; ";
    out += directive.name;
    for (const std::string& source : directive.sources) {
      out += ' ';
      out += source;
    }
  }
  return out;
}

AppContext build_app_context() {
  PageFiles page(stored_page());
  if (!page.get("/index.html")) {
    throw std::runtime_error("the stored page has no readable /index.html");
  }
  return AppContext{
      PackageInfo{}, WindowSettings{}, stored_policy(),
      page,          Grant::app(),     stored_page().window_icon_png,
  };
}

}  // namespace qo::shell
