#pragma once

// One token in each format an issuer publishes, its random parts drawn by the caller: fixed ones
// for the tables of the masks, a seeded generator's for the property tests. None is a real token.

#include <string>
#include <string_view>
#include <vector>

namespace qo::testing {

inline constexpr std::string_view kAlnum =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
inline constexpr std::string_view kBase64Url =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
inline constexpr std::string_view kUpperDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
inline constexpr std::string_view kDigits = "0123456789";
inline constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

struct IssuerTokenSample {
  std::string format;
  std::string token;
};

// `draw(alphabet, n)` answers n characters of the alphabet.
template <class Draw>
std::vector<IssuerTokenSample> issuer_token_samples(Draw&& draw) {
  return {
      {"GitHub classic", "ghp_" + draw(kAlnum, 36)},
      {"GitHub OAuth", "gho_" + draw(kAlnum, 36)},
      {"GitHub app", "ghs_" + draw(kAlnum, 36)},
      {"GitHub fine-grained", "github_pat_11" + draw(kAlnum, 20) + "_" + draw(kAlnum, 59)},
      {"GitLab", "glpat-" + draw(kBase64Url, 20)},
      {"Slack bot", "xoxb-" + draw(kDigits, 12) + "-" + draw(kDigits, 13) + "-" + draw(kAlnum, 24)},
      {"Slack app",
       "xapp-1-A" + draw(kUpperDigits, 10) + "-" + draw(kDigits, 13) + "-" + draw(kAlnum, 40)},
      {"Google API", "AIza" + draw(kBase64Url, 35)},
      {"Google client secret", "GOCSPX-" + draw(kBase64Url, 28)},
      {"Google access", "ya29." + draw(kBase64Url, 60)},
      {"Hugging Face", "hf_" + draw(kLetters, 34)},
      {"npm", "npm_" + draw(kAlnum, 36)},
      {"JWT", "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJ" + draw(kBase64Url, 40) + "." +
                  draw(kBase64Url, 43)},
      {"AWS access key id", "AKIA" + draw(kUpperDigits, 16)},
      {"payment secret key", "sk_live_" + draw(kAlnum, 24)},
      {"webhook signing secret", "whsec_" + draw(kAlnum, 32)},
  };
}

// Characters of the alphabet in turn from a place that moves with each call: fixed, and varied
// enough that no two samples share a run.
struct CyclingDraw {
  std::size_t next = 0;
  std::string operator()(std::string_view alphabet, std::size_t n) {
    std::string drawn;
    for (std::size_t i = 0; i < n; ++i) drawn += alphabet[(next += 7) % alphabet.size()];
    return drawn;
  }
};

}  // namespace qo::testing
