/*
 * Renders a TOML settings text by appending lines in a fixed order: top-level keys first, then one
 * provider table. Strings go through toml_basic_string, so a typed quote or line feed cannot end
 * its value early; the numbers and the boolean are written bare.
 */
#include "guide/codex_config_template.h"

#include <fmt/format.h>

#include "core/text.h"
#include "gateway/url_rules.h"

namespace qo::guide {
namespace {

// Written both as the model_provider value and as the table's name, which must agree for the
// provider to be found. The header uses it unquoted, so it has to be a valid TOML bare key.
constexpr std::string_view kProviderId = "cliproxyapi";
constexpr int kContextWindow = 372000;
constexpr int kAutoCompactTokenLimit = 300000;

std::string base_address(std::string_view typed, const config::AppConfig& settings) {
  const gateway::EffectiveUrl url =
      gateway::compute_effective_url(typed, settings.gateway.protocol, settings);
  if (url.rule != gateway::UrlRule::Invalid && !url.effectiveUrl.empty()) return url.effectiveUrl;
  return std::string(text::trim(typed));
}

std::string quoted_line(std::string_view key, std::string_view value) {
  return fmt::format("{} = {}\n", key, toml_basic_string(value));
}

}  // namespace

std::string toml_basic_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          out += fmt::format("\\u00{:02X}", byte);
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string render_codex_config_template(const GuideContext& ctx,
                                         const CodexConfigRequest& request) {
  const config::AppConfig& settings = ctx.config;
  std::string provider(text::trim(request.providerName));
  // A blank name falls back to the preset's; when both are blank, the name line below is left out.
  if (provider.empty()) provider = text::trim(settings.gateway.presetProviderName);
  const std::string_view model = text::trim(request.model);
  const std::string_view effort = text::trim(request.reasoningEffort);
  const std::string scope = json::write(request.autoCompactScope).get<std::string>();

  std::string text;
  if (!model.empty()) text += quoted_line("model", model);
  text += quoted_line("model_provider", kProviderId);
  if (!effort.empty()) text += quoted_line("model_reasoning_effort", effort);
  text += quoted_line("sandbox_mode", "workspace-write");
  text += fmt::format("model_context_window = {}\n", kContextWindow);
  text += fmt::format("model_auto_compact_token_limit = {}\n", kAutoCompactTokenLimit);
  text += quoted_line("model_auto_compact_token_limit_scope", scope);
  text += "\n";
  text += quoted_line("service_tier", "priority");
  text += "\n";
  // Every key after this header belongs to the table, so a new top-level key has to be added above
  // it.
  text += fmt::format("[model_providers.{}]\n", kProviderId);
  if (!provider.empty()) text += quoted_line("name", provider);
  text += quoted_line("base_url", base_address(request.baseUrl, settings));
  text += quoted_line("wire_api", "responses");
  text += "requires_openai_auth = true\n";
  text += quoted_line("experimental_bearer_token", kApiKeyPlaceholder);
  return text;
}

}  // namespace qo::guide
