#include "secrets/issuer_tokens.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include <re2/re2.h>

#include "core/ascii.h"
#include "secrets/mask.h"

namespace qo {
namespace {

// A row a format, as its issuer documents it. Each names the least length it gives the random
// part, and lets it be longer: issuers lengthen tokens without notice, and a longer run is no less
// a secret. The random part of most is followed by what ends a word, so a token glued into a longer
// identifier stays whole.
constexpr std::array<IssuerTokenFormat, 15> kFormats = {{
    {"AI vendor API key", "sk-", R"(\b(sk-[A-Za-z0-9_\-]{8}[A-Za-z0-9_\-]*))"},
    {"GitHub token (personal access, OAuth, user-to-server, server-to-server, refresh)",
     "ghp_ gho_ ghu_ ghs_ ghr_", R"(\b(gh[pousr]_[A-Za-z0-9]{36}[A-Za-z0-9]*)\b)"},
    {"GitHub fine-grained personal access token", "github_pat_",
     R"(\b(github_pat_[A-Za-z0-9_]{36}[A-Za-z0-9_]*))"},
    {"GitLab token (personal, project and group access, deploy, runner, trigger, feed, OAuth "
     "application, CI/CD job)",
     "glpat- gldt- glrt- glptt- glft- gloas- glcbt- glsoat- glimt- glagent-",
     R"(\b(gl(?:pat|dt|rt|ptt|ft|oas|cbt|soat|imt|agent)-[A-Za-z0-9_\-]{20}[A-Za-z0-9_\-]*)"
     R"((?:\.[A-Za-z0-9_\-]+)*))"},
    {"Slack token (bot, user, workspace, configuration, refresh)",
     "xoxa- xoxb- xoxe- xoxo- xoxp- xoxr- xoxs-",
     R"(\b(xox[abeoprs]-[A-Za-z0-9\-]{10}[A-Za-z0-9\-]*))"},
    {"Slack app-level token", "xapp-", R"(\b(xapp-[0-9]+-[A-Za-z0-9\-]{10}[A-Za-z0-9\-]*))"},
    {"Google API key", "AIza", R"(\b(AIza[A-Za-z0-9_\-]{35}[A-Za-z0-9_\-]*))"},
    {"Google OAuth client secret", "GOCSPX-", R"(\b(GOCSPX-[A-Za-z0-9_\-]{24}[A-Za-z0-9_\-]*))"},
    {"Google OAuth access token", "ya29.", R"(\b(ya29\.[A-Za-z0-9_\-]{20}[A-Za-z0-9_\-]*))"},
    {"Hugging Face user and organization access token", "hf_ api_org_",
     R"(\b((?:hf_|api_org_)[A-Za-z0-9]{30}[A-Za-z0-9]*)\b)"},
    {"npm access token", "npm_", R"(\b(npm_[A-Za-z0-9]{36}[A-Za-z0-9]*)\b)"},
    // A header and a payload, each a JSON object in base64url ("{"" is "eyJ"), and a signature,
    // empty when unsigned.
    {"JSON Web Token", "eyJ", R"(\b(eyJ[A-Za-z0-9_\-]+\.eyJ[A-Za-z0-9_\-]+\.[A-Za-z0-9_\-]*))"},
    {"AWS access key id (long-term and temporary)", "AKIA ASIA",
     R"(\b((?:AKIA|ASIA)[A-Z0-9]{16})\b)"},
    {"Payment processor secret, restricted and webhook signing key",
     "sk_live_ sk_test_ rk_live_ rk_test_ whsec_",
     R"(\b((?:sk|rk)_(?:live|test)_[A-Za-z0-9]{10}[A-Za-z0-9]*|whsec_[A-Za-z0-9]{24}[A-Za-z0-9]*)\b)"},
    // The body, between the lines that stay: the base64 of the key, the lines of an encrypted
    // one's headers ("Proc-Type: 4,ENCRYPTED", "DEK-Info: AES-128-CBC,…"), its line ends as
    // written or escaped ("\n" in a JSON string). The first END line ends it.
    {"PEM private key block", "-----BEGIN",
     R"(-----BEGIN (?:[A-Z0-9]+ )*PRIVATE KEY(?: BLOCK)?-----(?:\\[nr]|[ \t\r\n])*)"
     R"(((?:[A-Za-z0-9+/=:,.\- \t\r\n]|\\[nr/])+?))"
     R"((?:\\[nr]|[ \t\r\n])*-----END (?:[A-Z0-9]+ )*PRIVATE KEY(?: BLOCK)?-----)"},
}};

static_assert(kFormats[0].pattern.substr(3).starts_with(kVendorKeyPrefix));

// How far past where a lead stands a token may reach: a private-key block of the longest keys in
// use, with room. A longer token is masked this far.
constexpr std::size_t kReach = 64 * 1024;

bool is_word_byte(char c) {
  return is_ascii_letter(c) || is_ascii_digit(c) || c == '_';
}

// The leads of every row by their first byte: most bytes of a text begin none, and are passed
// with one look.
class Leads {
 public:
  void add(std::string_view lead) {
    by_first_[static_cast<unsigned char>(lead.front())].push_back(lead);
  }

  // Calls found(at) for each place in the text where a lead begins a token: where a word begins,
  // for a lead that begins with a word's byte.
  template <class Found>
  void scan(std::string_view text, Found&& found) const {
    for (std::size_t at = 0; at < text.size(); ++at) {
      const auto& leads = by_first_[static_cast<unsigned char>(text[at])];
      if (leads.empty()) continue;
      if (at > 0 && is_word_byte(text[at]) && is_word_byte(text[at - 1])) continue;
      const std::string_view rest = text.substr(at);
      if (std::ranges::any_of(leads, [&](std::string_view lead) { return rest.starts_with(lead); }))
        found(at);
    }
  }

 private:
  std::array<std::vector<std::string_view>, 256> by_first_;
};

// What the rows read together: one pattern of them all, which finds where a token stands, and
// each row's own, which reads its secret there; and the leads of them all.
struct Formats {
  Formats() : pattern(one_pattern(), options()) {
    rows.reserve(kFormats.size());
    for (const IssuerTokenFormat& format : kFormats) {
      Row& row = rows.emplace_back(Row{std::make_unique<const RE2>(format.pattern, options()), {}});
      std::string_view rest = format.leads;
      while (!rest.empty()) {
        const std::size_t blank = std::min(rest.find(' '), rest.size());
        row.leads.push_back(rest.substr(0, blank));
        leads.add(row.leads.back());
        rest.remove_prefix(std::min(blank + 1, rest.size()));
      }
    }
  }

  static std::string one_pattern() {
    std::string pattern;
    for (const IssuerTokenFormat& format : kFormats) {
      if (!pattern.empty()) pattern += '|';
      pattern += "(?:";
      pattern += format.pattern;
      pattern += ')';
    }
    return pattern;
  }
  static RE2::Options options() {
    RE2::Options options;
    options.set_log_errors(false);
    // Room for the automaton of the rows read at once: without it a long text is read again by
    // the slower engine.
    options.set_max_mem(std::int64_t{64} << 20);
    return options;
  }

  bool ok() const {
    return pattern.ok() &&
           std::ranges::all_of(rows, [](const Row& row) { return row.pattern->ok(); });
  }

  // A row's own pattern, and what its tokens begin with.
  struct Row {
    std::unique_ptr<const RE2> pattern;
    std::vector<std::string_view> leads;
  };

  RE2 pattern;
  std::vector<Row> rows;
  Leads leads;
};

const Formats& formats() {
  static const Formats formats;
  return formats;
}

// The tokens that stand in [begin, end) of the text, read by the pattern of all rows once: each
// found without its groups, in one pass. Its secret is then read by the rows alone, in their order,
// over the token alone: the first row that matches it whole is the one the pattern of all took
// there (of the rows that match where a token begins, that one takes the first), and a row's own
// pattern reads its group in a step or two, where that of all rows would track the groups of every
// row over the token.
void find_in(const Formats& all, std::string_view text, std::size_t begin, std::size_t end,
             std::vector<TextSpan>& spans) {
  const re2::StringPiece input(text.data(), text.size());
  re2::StringPiece whole;
  std::size_t at = begin;
  while (at < end && all.pattern.Match(input, at, end, RE2::UNANCHORED, &whole, 1)) {
    const auto from = static_cast<std::size_t>(whole.data() - text.data());
    const std::size_t past = from + whole.size();
    std::array<re2::StringPiece, 2> groups;
    const std::string_view token(whole.data(), whole.size());
    for (const Formats::Row& row : all.rows) {
      if (std::ranges::none_of(row.leads,
                               [&](std::string_view lead) { return token.starts_with(lead); }) ||
          !row.pattern->Match(input, from, past, RE2::ANCHOR_BOTH, groups.data(),
                              static_cast<int>(groups.size()))) {
        continue;
      }
      if (groups[1].data() != nullptr) {
        const auto secret = static_cast<std::size_t>(groups[1].data() - text.data());
        spans.push_back({secret, secret + groups[1].size()});
      }
      break;
    }
    at = std::max(past, at + 1);
  }
}

}  // namespace

std::span<const IssuerTokenFormat> issuer_token_formats() {
  return kFormats;
}

std::vector<TextSpan> issuer_token_spans(std::string_view text) {
  const Formats& all = formats();
  std::vector<TextSpan> spans;
  if (!all.ok()) return spans;
  // Most texts hold no lead at all, and one that does holds few: the pattern reads only the
  // stretches a token found where a lead stands may reach, each once, so a text is read in time
  // linear in its length however many leads it holds.
  std::size_t begin = 0;
  std::size_t end = 0;
  const auto read_stretch = [&] {
    if (end > begin) find_in(all, text, begin, end, spans);
  };
  all.leads.scan(text, [&](std::size_t lead) {
    if (lead < end) {
      end = std::min(text.size(), lead + kReach);
      return;
    }
    read_stretch();
    begin = lead;
    end = std::min(text.size(), lead + kReach);
  });
  read_stretch();
  return spans;
}

std::vector<std::string> issuer_tokens_in(std::string_view text) {
  std::vector<std::string> tokens;
  for (const TextSpan& span : issuer_token_spans(text)) {
    tokens.emplace_back(text.substr(span.begin, span.end - span.begin));
  }
  return tokens;
}

void add_issuer_tokens(std::vector<std::string>& secrets, std::string_view text) {
  for (std::string& token : issuer_tokens_in(text)) secrets.push_back(std::move(token));
}

}  // namespace qo
