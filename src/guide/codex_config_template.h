#pragma once

// The text of Codex CLI's config.toml for the values chosen on the configure screen. The API key
// never enters it: "<API-KEY>" stands where it goes, and the page puts the key in its place.

#include <string>
#include <string_view>

#include "config/app_config.h"
#include "core/json_record.h"
#include "guide/context.h"

namespace qo::guide {

enum class AutoCompactScope { BodyAfterPrefix, Total };
QO_ENUM(AutoCompactScope, (BodyAfterPrefix, "body_after_prefix"), (Total, "total"))

struct CodexConfigRequest {
  std::string providerName;
  std::string baseUrl;
  std::string model;            // blank leaves the model line out
  std::string reasoningEffort;  // blank leaves its line out
  AutoCompactScope autoCompactScope = AutoCompactScope::BodyAfterPrefix;
};
QO_RECORD(CodexConfigRequest, providerName, baseUrl, model, reasoningEffort, autoCompactScope)

inline constexpr std::string_view kApiKeyPlaceholder = "<API-KEY>";

// The text as a TOML basic string, quotes included: "\\", "\"", "\n", "\r" and "\t" escaped, other
// control characters and U+007F as "\u00XX"; everything else, non-ASCII included, as it is.
std::string toml_basic_string(std::string_view text);

// The file's text, one key per line, ending in a line feed. The base address is the effective URL
// for the company gateway's protocol, or the typed text trimmed when that is not a usable URL.
std::string render_codex_config_template(const GuideContext& ctx,
                                         const CodexConfigRequest& request);

}  // namespace qo::guide
