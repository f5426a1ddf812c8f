#pragma once

// The offline rules for what a user types as gateway values: the base URL the tools will really
// use, with what is noteworthy about it, and what is wrong with an API key. Neither touches the
// network, logs or fails.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_config.h"
#include "core/json_record.h"
#include "net/web_url.h"
#include "secrets/mask.h"

namespace qo::gateway {

// How the effective URL was formed.
enum class UrlRule { AlreadyVersioned, AppendedV1, RootKept, LiteralHash, CustomPath, Invalid };
QO_ENUM(UrlRule, (AlreadyVersioned, "already_versioned"), (AppendedV1, "appended_v1"),
        (RootKept, "root_kept"), (LiteralHash, "literal_hash"), (CustomPath, "custom_path"),
        (Invalid, "invalid"))

enum class UrlWarning {
  NotHttps,
  TrailingSlashRemoved,
  ContainsWhitespace,
  ContainsCredentials,
  LooksLikeChatCompletionsEndpoint,
  AnthropicV1Suffix,
  DiffersFromCompanyGateway,
};
QO_ENUM(UrlWarning, (NotHttps, "not_https"), (TrailingSlashRemoved, "trailing_slash_removed"),
        (ContainsWhitespace, "contains_whitespace"), (ContainsCredentials, "contains_credentials"),
        (LooksLikeChatCompletionsEndpoint, "looks_like_chat_completions_endpoint"),
        (AnthropicV1Suffix, "anthropic_v1_suffix"),
        (DiffersFromCompanyGateway, "differs_from_company_gateway"))

struct EffectiveUrl {
  std::string input;         // the text as typed, redacted
  std::string effectiveUrl;  // empty when the rule is "invalid"
  UrlRule rule = UrlRule::Invalid;
  std::vector<UrlWarning> warnings;  // in the order found; none when "invalid"
  bool operator==(const EffectiveUrl&) const = default;
};
QO_RECORD(EffectiveUrl, input, effectiveUrl, rule, warnings)

enum class KeyIssue {
  Empty,
  LeadingOrTrailingWhitespace,
  ContainsWhitespace,
  ContainsNewline,
  LooksLikePlaceholder,
  NonAscii,
  UnexpectedPrefix,
  TooShort,
};
QO_ENUM(KeyIssue, (Empty, "empty"), (LeadingOrTrailingWhitespace, "leading_or_trailing_whitespace"),
        (ContainsWhitespace, "contains_whitespace"), (ContainsNewline, "contains_newline"),
        (LooksLikePlaceholder, "looks_like_placeholder"), (NonAscii, "non_ascii"),
        (UnexpectedPrefix, "unexpected_prefix"), (TooShort, "too_short"))

// The verdict on a key; it carries nothing of the key's text.
struct KeyCheck {
  bool valid = false;
  std::vector<KeyIssue> issues;
  uint64_t length = 0;  // characters of the trimmed key
  bool operator==(const KeyCheck&) const = default;
};
QO_RECORD(KeyCheck, valid, issues, length)

// The URL the tools will use for `url` typed for `protocol`, and how it came about; compared with
// the company's base URL for the tool that speaks that protocol. The typed text is kept as
// `shown_as` shows an address (the patterns alone when no mask is given).
EffectiveUrl compute_effective_url(std::string_view url, config::GatewayProtocol protocol,
                                   const config::AppConfig& settings,
                                   const SecretMask& shown_as = {});

// Host and port (lower case) followed by the path without trailing "/": two URLs with the same
// key name the same gateway, whatever their scheme, credentials, query or fragment.
std::string url_comparison_key(const net::WebUrl& url);

// What is wrong with a typed key; "unexpected_prefix" and "too_short" alone leave it usable.
KeyCheck validate_api_key(std::string_view key);

}  // namespace qo::gateway
