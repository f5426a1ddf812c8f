#pragma once

// The page's own origin: requests of the custom scheme, answered by the page server from the
// stored files only.

#include <webkit2/webkit2.h>

#include "shell/app_context.h"

namespace qo::shell {

// Answers a request of the custom scheme: an address of another host is not found; any other goes
// to the page server with its path and query.
void answer_scheme_request(WebKitURISchemeRequest* request, const AppContext& context);

}  // namespace qo::shell
