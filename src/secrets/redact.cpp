#include "secrets/redact.h"

#include <algorithm>
#include <array>
#include <optional>

#include <re2/re2.h>

#include "secrets/issuer_tokens.h"
#include "secrets/mask.h"
#include "secrets/masked_spans.h"
#include "secrets/named_credentials.h"
#include "secrets/url_password.h"

namespace qo {
namespace {

// Every Unicode white-space character (the White_Space property). RE2's own \s knows only
// ASCII blanks, so the set is spelled out; it is pasted inside bracket expressions below.
#define QO_WS_SET \
  R"(\x{9}-\x{D}\x{20}\x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000})"

constexpr std::array<RedactionRuleSource, 3> kRuleSources = {{
    // A vendor API key: the prefix (case-sensitive), then 8 or more ASCII letters, digits, "_",
    // "-".
    {R"(sk-[A-Za-z0-9_\-]{8,})", "[REDACTED]"},
    // A bearer token, of the characters a token after an authorization scheme may hold (letters,
    // digits, "-", ".", "_", "~", "+", "/", then "=" as padding). Only the word ignores letter
    // case, so the token's class stays ASCII.
    {R"((?i:bearer)[)" QO_WS_SET R"(]+[A-Za-z0-9._~+/\-]{8,}=*)", "[REDACTED]"},
    // A named credential: the name and the separator stay as written, the value is masked.
    {R"((?i)(api[_\-]?key|authorization|x-api-key|token)(["']?[)" QO_WS_SET R"(]*[:=][)" QO_WS_SET
     R"(]*["']?)[^)" QO_WS_SET R"("'&,]{6,})",
     R"(\1\2[REDACTED])"},
}};

// The credentials of an authorization header, after any scheme ("Bearer", "Basic", "token",
// "Digest", …): the scheme and the token are masked as one, as the bearer rule masks them, and the
// name and the separator stay as written.
// Applied before the rules above, which would take the scheme word for the value and leave the
// token after it.
constexpr std::array<RedactionRuleSource, 1> kSchemeRuleSources = {{
    {R"((?i)((?:proxy-)?authorization)(["']?[)" QO_WS_SET R"(]*[:=][)" QO_WS_SET
     R"(]*["']?)[A-Za-z][A-Za-z0-9._+\-]*[ \t]+[A-Za-z0-9._~+/\-]+=*)",
     R"(\1\2[REDACTED])"},
}};

#undef QO_WS_SET

const std::vector<RedactionRule>& scheme_rules() {
  static const std::vector<RedactionRule> rules = compile_redaction_rules(kSchemeRuleSources);
  return rules;
}

static_assert(kRuleSources[0].pattern.starts_with(kVendorKeyPrefix));

// The groups of the match found at [begin, end) of `input`: read in the match alone, which is
// quick, or, where it ends in an assertion that looks past it, with the rest of the text.
bool read_groups(const RE2& pattern, re2::StringPiece input, std::size_t begin, std::size_t end,
                 re2::StringPiece* found, int groups) {
  return (pattern.Match(input, begin, end, RE2::ANCHOR_BOTH, found, groups) &&
          found[0].size() == end - begin) ||
         pattern.Match(input, begin, input.size(), RE2::ANCHOR_START, found, groups);
}

// Every non-overlapping match of the rule replaced, as a global replacement does it. Each match is
// found without its groups, which only the automaton that reads a text in one pass knows how to
// skip to, and then its groups are read where it stands: asked for both at once over a long text,
// the engine tracks every group of every place a match might begin, many times slower. A text is
// copied only where a match is written anew: one the rule writes back as it was (a named value
// masked already) leaves it as it is.
std::optional<std::string> replace_all(const RedactionRule& rule, std::string_view text) {
  const RE2& pattern = *rule.pattern;
  constexpr int kMaxGroups = 10;
  const int groups = std::min(kMaxGroups, pattern.NumberOfCapturingGroups() + 1);
  std::array<re2::StringPiece, kMaxGroups> found;
  const re2::StringPiece input(text.data(), text.size());
  std::optional<std::string> out;
  std::string written;
  std::size_t from = 0;
  std::size_t at = 0;
  re2::StringPiece whole;
  while (at <= text.size() && pattern.Match(input, at, text.size(), RE2::UNANCHORED, &whole, 1)) {
    const auto begin = static_cast<std::size_t>(whole.data() - text.data());
    const std::size_t end = begin + whole.size();
    // A match of nothing moves on by a byte; none of the rules has one.
    at = end > begin ? end : end + 1;
    if (!read_groups(pattern, input, begin, end, found.data(), groups)) break;
    written.clear();
    pattern.Rewrite(&written, rule.rewrite, found.data(), groups);
    if (written == std::string_view(whole.data(), whole.size())) continue;
    if (!out) out.emplace().reserve(text.size());
    out->append(text, from, begin - from);
    out->append(written);
    from = end;
  }
  if (out) out->append(text, std::min(from, text.size()));
  return out;
}

// Applies `rules` in order, each to the output of the one before; nothing when none changes the
// text.
std::optional<std::string> apply_rules(const std::vector<RedactionRule>& rules,
                                       std::string_view text,
                                       std::optional<std::string> changed = std::nullopt) {
  for (const RedactionRule& rule : rules) {
    if (std::optional<std::string> replaced = replace_all(rule, changed ? *changed : text)) {
      changed = std::move(replaced);
    }
  }
  return changed;
}

}  // namespace

std::vector<RedactionRule> compile_redaction_rules(std::span<const RedactionRuleSource> sources) {
  std::vector<RedactionRule> rules;
  RE2::Options options;
  options.set_log_errors(false);
  for (const RedactionRuleSource& source : sources) {
    auto pattern = std::make_shared<const RE2>(
        re2::StringPiece(source.pattern.data(), source.pattern.size()), options);
    std::string rewrite(source.rewrite);
    std::string why;
    if (!pattern->ok() || !pattern->CheckRewriteString(rewrite, &why)) continue;
    rules.push_back({std::move(pattern), std::move(rewrite)});
  }
  return rules;
}

const std::vector<RedactionRule>& redaction_patterns() {
  // A function-local static: concurrent first callers wait for the one compilation.
  static const std::vector<RedactionRule> rules = compile_redaction_rules(kRuleSources);
  return rules;
}

std::string apply_redaction_rules(const std::vector<RedactionRule>& rules, std::string_view text) {
  std::optional<std::string> changed = apply_rules(rules, text);
  return changed ? std::move(*changed) : std::string(text);
}

std::string redact(std::string_view text) {
  // The credentials after an authorization scheme first, then the patterns; the logins of
  // addresses, found by the one rule that reads them, among words; then, in one pass, the tokens
  // in the issuers' formats and the values named as credentials by a query parameter, a flag, a
  // header or a pair, which leave what is masked already as it is. A text of megabytes is copied
  // only where a step changes it.
  const std::optional<std::string> patterned =
      apply_rules(redaction_patterns(), text, apply_rules(scheme_rules(), text));
  std::string shown = mask_url_password(patterned ? *patterned : text, ReadAs::Text);
  const std::vector<TextSpan> spans =
      joined_spans(issuer_token_spans(shown), named_credential_spans(shown));
  return spans.empty() ? shown : masked_at(shown, spans);
}

}  // namespace qo
