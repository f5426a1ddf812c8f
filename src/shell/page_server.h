#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/app_context.h"
#include "shell/page_files.h"

namespace qo::shell {

struct PageResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The value of the header `name` (exact name), if present.
  std::optional<std::string> header(std::string_view name) const;
};

// Answers one request of the page to its own origin from the stored files only. `request_path` is
// the request's path, optionally with its query ("/assets/app.js?v=1"), still percent-encoded.
// Unknown paths fall back to the entry page, so a reload of any address inside the application
// shows the page from its start.
PageResponse serve_page(const PageFiles& files, const ContentSecurityPolicy& policy,
                        std::string_view origin, std::string_view request_path);

// The policy an HTML page is served with: the stored policy with the page's digests added
// ("script-src" created with "'self'" first when the stored policy has none).
ContentSecurityPolicy page_policy(const PageFiles& files, const ContentSecurityPolicy& policy,
                                  std::string_view page_key);

// The content type of a stored file, by the extension of its key.
std::string_view content_type_for(std::string_view key);

}  // namespace qo::shell
