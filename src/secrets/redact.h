#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace qo {

// One masking rule: every non-overlapping match of `pattern` is replaced by `rewrite`, where
// "\1" and "\2" stand for the text of the pattern's first and second group.
struct RedactionRule {
  std::shared_ptr<const re2::RE2> pattern;
  std::string rewrite;
};

struct RedactionRuleSource {
  std::string_view pattern;
  std::string_view rewrite;
};

// Compiles the given rules in order; a pattern that does not compile (or whose rewrite names a
// group it does not have) is left out, and the others still apply.
std::vector<RedactionRule> compile_redaction_rules(std::span<const RedactionRuleSource> sources);

// The process-wide pattern rules (vendor API key, bearer token, named credential), compiled once on
// first use from any thread and read-only afterwards. The logins of addresses are no pattern: the
// login rule finds them ("secrets/url_login.h").
const std::vector<RedactionRule>& redaction_patterns();

// Applies `rules` in order, each to the output of the one before.
std::string apply_redaction_rules(const std::vector<RedactionRule>& rules, std::string_view text);

// The one secret mask: every text that may carry a key, a token, a credential or a password in a
// URL passes through it before it is logged, shown, returned, reported or emitted. First the
// credentials after an authorization scheme in an "Authorization" or "Proxy-Authorization" header
// (the name and separator stay, the scheme and the token become "[REDACTED]"), then the pattern
// rules in order, then every token in a format its issuer publishes (secrets/issuer_tokens.h),
// then every address's login that holds a password, read among words, is replaced by
// "[REDACTED]", and then every value a query parameter, a command-line flag, a pair or a cookie
// header names as a credential (secrets/named_credentials.h). Never fails.
std::string redact(std::string_view text);

}  // namespace qo
