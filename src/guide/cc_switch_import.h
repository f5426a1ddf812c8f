#pragma once

// The link that adds a provider to CC Switch in one step, from the values on the configure screen.
// The preview carries the key masked; the link with the real key is built only to be handed to
// the desktop's handler and is never answered, logged or put into an error.

#include <string>
#include <string_view>

#include "config/app_config.h"
#include "core/json_record.h"
#include "core/result.h"
#include "guide/context.h"
#include "platform/opener.h"
#include "secrets/mask.h"

namespace qo::guide {

struct CcSwitchImportRequest {
  config::ToolKind tool = config::ToolKind::Codex;
  std::string providerName;
  std::string baseUrl;
  std::string apiKey;
  std::string model;  // blank leaves the model out
};
QO_RECORD(CcSwitchImportRequest, tool, providerName, baseUrl, apiKey, model)
QO_RECORD_DEFAULTS(CcSwitchImportRequest, model)

struct CcSwitchImportPreview {
  std::string displayUrl;
  std::string app;  // "codex" or "claude"
};
QO_RECORD(CcSwitchImportPreview, displayUrl, app)

// The byte serializer of application/x-www-form-urlencoded: ASCII letters, digits and "*-._" as
// they are, a space as "+", every other byte as "%XX" (upper case).
std::string form_encode(std::string_view text);

// "ccswitch://v1/import?..." with `key_text` as the key. Refuses, in this order, a blank provider
// name, a key with blocking format issues (always judged on the request's own key) and a base URL
// that gives no effective URL. A link to be shown has its other values (name, endpoint, model)
// masked of what `shown` knows, each before it is encoded.
Result<std::string> build_cc_switch_import_link(const CcSwitchImportRequest& request,
                                                const config::AppConfig& settings,
                                                std::string_view key_text,
                                                const SecretMask* shown = nullptr);

// The link with the key masked, for the page to show: also where it stands in another value (a
// name, the base URL's query, the model), as is every secret the program has learned.
Result<CcSwitchImportPreview> preview_cc_switch_import(const GuideContext& ctx,
                                                       const CcSwitchImportRequest& request);

// Hands the link with the real key to the opener. Its error comes back as `Other` with the key
// masked in it.
Status open_cc_switch_import(const GuideContext& ctx, const CcSwitchImportRequest& request);

}  // namespace qo::guide
