/*
 * Builds a custom-scheme link that carries one provider's settings as form-encoded query pairs.
 * Both entry points go through build_cc_switch_import_link, which does the refusing, so a preview
 * and an actual opening apply the same checks. They differ in the key text and the mask they pass
 * in: the preview returns a masked link, while opening hands over the real one and returns only a
 * status, with a masked message when the opener fails.
 */
#include "guide/cc_switch_import.h"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "core/app_error.h"
#include "core/text.h"
#include "gateway/preset.h"
#include "gateway/url_rules.h"
#include "machine/env_sources.h"
#include "secrets/address_secrets.h"
#include "secrets/mask.h"

namespace qo::guide {
namespace {

std::string_view app_name(config::ToolKind tool) {
  return tool == config::ToolKind::ClaudeCode ? "claude" : "codex";
}

bool kept_as_is(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
         c == '-' || c == '.' || c == '_';
}

}  // namespace

std::string form_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Taken as unsigned so that a byte above 0x7F formats as two hex digits: "é" in UTF-8 becomes
    // "%C3%A9", and "a b~" becomes "a+b%7E".
    const auto c = static_cast<unsigned char>(ch);
    if (kept_as_is(c)) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

Result<std::string> build_cc_switch_import_link(const CcSwitchImportRequest& request,
                                                const config::AppConfig& settings,
                                                std::string_view key_text,
                                                const SecretMask* shown) {
  const std::string_view name = text::trim(request.providerName);
  if (name.empty()) return AppError::invalid_input("the provider name must not be empty");
  // Judged on the request's key rather than on key_text, which in a preview is already masked and
  // could fail the format check.
  if (!gateway::validate_api_key(request.apiKey).valid) {
    return AppError::invalid_input("the API key has blocking format issues");
  }
  const auto protocol = gateway::gateway_preset_for_tool(settings.gateway, request.tool).protocol;
  const gateway::EffectiveUrl url =
      gateway::compute_effective_url(request.baseUrl, protocol, settings);
  if (url.rule == gateway::UrlRule::Invalid || url.effectiveUrl.empty()) {
    return AppError::invalid_input("the base URL is not valid");
  }

  // Masking has to come before encoding: a secret holding "/" would stand as "%2F" afterwards and
  // no longer match by value.
  const auto value = [shown](std::string_view text) {
    return shown != nullptr ? shown->mask_values(text) : std::string(text);
  };
  // The key skips `value` because the caller has already chosen between its masked and its real
  // form.
  std::vector<std::pair<std::string_view, std::string>> pairs{
      {"resource", "provider"},
      {"app", std::string(app_name(request.tool))},
      {"name", value(name)},
      {"endpoint", value(url.effectiveUrl)},
      {"apiKey", std::string(key_text)},
  };
  const std::string_view model = text::trim(request.model);
  if (!model.empty()) pairs.emplace_back("model", value(model));

  std::string link = "ccswitch://v1/import?";
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i > 0) link += '&';
    link += form_encode(pairs[i].first) + "=" + form_encode(pairs[i].second);
  }
  return link;
}

Result<CcSwitchImportPreview> preview_cc_switch_import(const GuideContext& ctx,
                                                       const CcSwitchImportRequest& request) {
  // The link is shown with its key's masked form in its place, and each other value masked by
  // value of the key and of what the program knows (an address or a name typed with one in it):
  // the patterns do not apply to a link whose form is fixed.
  SecretMask shown = ctx.secrets;
  shown.own().add_password(text::trim(request.apiKey));
  add_typed_address(shown.own(), request.baseUrl);
  auto link =
      build_cc_switch_import_link(request, ctx.config, machine::mask_value(request.apiKey), &shown);
  if (!link.ok()) return link.error();
  return CcSwitchImportPreview{.displayUrl = std::move(link).value(),
                               .app = std::string(app_name(request.tool))};
}

Status open_cc_switch_import(const GuideContext& ctx, const CcSwitchImportRequest& request) {
  // No mask is passed, so the name, endpoint and model go out with their real values.
  const auto link = build_cc_switch_import_link(request, ctx.config, text::trim(request.apiKey));
  if (!link.ok()) return link.error();
  const Status opened = ctx.opener.open(*link);
  if (opened.ok()) return {};
  // The handler may quote the link, where the key stands form-encoded.
  const std::string_view key = text::trim(request.apiKey);
  SecretMask mask = ctx.secrets;
  mask.own().add_key(key);
  // For a key such as "a/b", a message quoting the link holds "a%2Fb", which the plain form would
  // not match, so both spellings are added.
  mask.own().add_key(form_encode(key));
  add_typed_address(mask.own(), request.baseUrl);
  return AppError::other(mask.mask(opened.error().message()));
}

}  // namespace qo::guide
