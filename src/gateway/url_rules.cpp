/*
 * Turns a typed base URL into the address to use, with warnings, and separately judges a typed API
 * key. For a URL, the text is masked for display, trimmed, stripped of its ending and parsed; the
 * path rule then decides the final path, the address is put together again and compared with the
 * company's. For a key, the issues are collected first and validity is derived from them. Nothing
 * is kept between calls.
 */
#include "gateway/url_rules.h"

#include <algorithm>

#include "core/ascii.h"
#include "core/text.h"
#include "gateway/preset.h"
#include "secrets/distinctive.h"
#include "secrets/mask.h"

namespace qo::gateway {
namespace {

// Inclusive: 20 characters pass, 19 are reported as too short.
constexpr std::size_t kMinKeyChars = 20;

// Expects one whole character, possibly of several bytes, and counts as space exactly what
// trimming would remove.
bool is_space_char(std::string_view ch) {
  return text::trim(ch).empty();
}

bool has_space(std::string_view s) {
  return text::any_char(s, is_space_char);
}

// The result is a view into the caller's text, which must outlive it.
std::string_view without_trailing(std::string_view s, char c) {
  while (s.ends_with(c)) s.remove_suffix(1);
  return s;
}

EffectiveUrl invalid(std::string input) {
  return {.input = std::move(input), .effectiveUrl = {}, .rule = UrlRule::Invalid, .warnings = {}};
}

// The path decision: the rule and the new path for the parsed path without trailing "/".
std::pair<UrlRule, std::string> decide_path(std::string_view path, bool literal_hash,
                                            config::GatewayProtocol protocol) {
  const bool anthropic = protocol == config::GatewayProtocol::AnthropicMessages;
  if (!path.empty()) {
    // The hash wins over the version test, so "/v1#" is reported as LiteralHash; with an empty
    // path it also keeps "/v1" from being appended.
    if (literal_hash) return {UrlRule::LiteralHash, std::string(path)};
    if (path.ends_with("/v1")) return {UrlRule::AlreadyVersioned, std::string(path)};
    return {UrlRule::CustomPath, std::string(path)};
  }
  if (literal_hash) return {UrlRule::LiteralHash, ""};
  if (anthropic) return {UrlRule::RootKept, ""};
  return {UrlRule::AppendedV1, "/v1"};
}

// The company's URL for the tool that speaks `protocol`, when it parses with a host.
std::optional<net::WebUrl> company_url(config::GatewayProtocol protocol,
                                       const config::AppConfig& settings) {
  const auto tool = protocol == config::GatewayProtocol::AnthropicMessages
                        ? config::ToolKind::ClaudeCode
                        : config::ToolKind::Codex;
  const auto preset = gateway_preset_for_tool(settings.gateway, tool);
  auto parsed = net::parse_web_url(text::trim(preset.baseUrl));
  // Without a usable company URL there is nothing to compare with, so no difference is reported.
  if (!parsed.ok() || parsed->host.empty()) return std::nullopt;
  return std::move(parsed).value();
}

}  // namespace

std::string url_comparison_key(const net::WebUrl& url) {
  std::string key = url.host;
  if (url.port) key += ":" + std::to_string(*url.port);
  // Only host and port lose their case: "GW:8443" with path "/V1/" gives "gw:8443/V1".
  return to_lower_ascii(key) + std::string(without_trailing(url.path, '/'));
}

EffectiveUrl compute_effective_url(std::string_view url, config::GatewayProtocol protocol,
                                   const config::AppConfig& settings, const SecretMask& shown_as) {
  // Masked before the first return, so that an invalid result carries the masked text too.
  std::string input = shown_as.mask_address(url);
  const std::string_view trimmed = text::trim(url);
  if (trimmed.empty()) return invalid(std::move(input));

  std::vector<UrlWarning> warnings;
  if (has_space(trimmed)) warnings.push_back(UrlWarning::ContainsWhitespace);
  // Must be noted before the hashes are stripped. For "host/v1/#" this is true and the base
  // becomes "host/v1"; "host/#/" does not count, as it ends in a slash.
  const bool literal_hash = trimmed.ends_with('#');
  const std::string_view unhashed = without_trailing(trimmed, '#');
  const std::string_view base = without_trailing(unhashed, '/');
  if (base.size() != unhashed.size()) warnings.push_back(UrlWarning::TrailingSlashRemoved);

  auto parsed = net::parse_web_url(base);
  // Warnings gathered so far are dropped here, since an invalid result has none.
  if (!parsed.ok() || !parsed->special() || parsed->host.empty()) return invalid(std::move(input));
  net::WebUrl parsed_url = std::move(parsed).value();

  if (parsed_url.scheme == "http") warnings.push_back(UrlWarning::NotHttps);
  if (!parsed_url.username.empty() || !parsed_url.password.empty())
    warnings.push_back(UrlWarning::ContainsCredentials);
  parsed_url.username.clear();
  parsed_url.password.clear();
  parsed_url.fragment.reset();

  // This view points into parsed_url.path, so it must not be used once the new path is assigned
  // below.
  const std::string_view path = without_trailing(parsed_url.path, '/');
  if (!path.empty()) {
    if (path.ends_with("/chat/completions"))
      warnings.push_back(UrlWarning::LooksLikeChatCompletionsEndpoint);
    if (protocol == config::GatewayProtocol::AnthropicMessages && path.ends_with("/v1"))
      warnings.push_back(UrlWarning::AnthropicV1Suffix);
  }
  auto [rule, new_path] = decide_path(path, literal_hash, protocol);
  parsed_url.path = std::move(new_path);

  std::string effective = parsed_url.scheme + "://" + parsed_url.host;
  if (parsed_url.port) effective += ":" + std::to_string(*parsed_url.port);
  effective += without_trailing(parsed_url.path, '/');
  if (parsed_url.query) effective += "?" + *parsed_url.query;

  if (auto company = company_url(protocol, settings)) {
    // The typed side is compared after its path rule: for Codex, a typed "host" has become
    // "host/v1" and matches a company base of "host/v1".
    if (url_comparison_key(parsed_url) != url_comparison_key(*company))
      warnings.push_back(UrlWarning::DiffersFromCompanyGateway);
  }
  return {.input = std::move(input),
          .effectiveUrl = std::move(effective),
          .rule = rule,
          .warnings = std::move(warnings)};
}

KeyCheck validate_api_key(std::string_view key) {
  const std::string_view trimmed = text::trim(key);
  if (trimmed.empty()) return {.valid = false, .issues = {KeyIssue::Empty}, .length = 0};

  const std::size_t chars = text::char_count(trimmed);

  std::vector<KeyIssue> issues;
  if (trimmed.size() != key.size()) issues.push_back(KeyIssue::LeadingOrTrailingWhitespace);
  // Line breaks are left out because they have an issue of their own.
  if (text::any_char(trimmed, [](std::string_view ch) {
        return ch != "\n" && ch != "\r" && is_space_char(ch);
      }))
    issues.push_back(KeyIssue::ContainsWhitespace);
  // Searches the untrimmed key, so a final line break is reported both here and as trailing white
  // space.
  if (key.find_first_of("\r\n") != std::string_view::npos)
    issues.push_back(KeyIssue::ContainsNewline);
  if (looks_like_placeholder(trimmed)) issues.push_back(KeyIssue::LooksLikePlaceholder);
  // The cast matters where char is signed: bytes from 0x80 up would be negative and never match.
  if (std::any_of(trimmed.begin(), trimmed.end(),
                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
    issues.push_back(KeyIssue::NonAscii);
  if (!trimmed.starts_with(kVendorKeyPrefix)) issues.push_back(KeyIssue::UnexpectedPrefix);
  if (chars < kMinKeyChars) issues.push_back(KeyIssue::TooShort);

  // An empty list counts as valid, while a single trailing space is enough to make the key
  // invalid.
  const bool valid = std::all_of(issues.begin(), issues.end(), [](KeyIssue issue) {
    return issue == KeyIssue::UnexpectedPrefix || issue == KeyIssue::TooShort;
  });
  return {.valid = valid, .issues = std::move(issues), .length = chars};
}

}  // namespace qo::gateway
