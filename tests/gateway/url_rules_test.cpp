// The typed address echoed back by the effective-URL rule shows no password the URL reader reads
// in it, wherever the reader finds it.
#include "gateway/url_rules.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qo::gateway {
namespace {

TEST(EffectiveUrlInput, ShowsNoPasswordTheReaderReadsPastATabOrALineBreak) {
  struct Case {
    std::string typed;
    std::string input;
  };
  const config::AppConfig settings;
  for (const Case& c : std::vector<Case>{
           {"https:\t//user:Secret123@gw.example.test/v1",
            "https:\t//[REDACTED]@gw.example.test/v1"},
           {"https:/\t/user:Secret123@gw.example.test/v1",
            "https:/\t/[REDACTED]@gw.example.test/v1"},
           {"ht\ttps://user:Secret123@gw.example.test/v1",
            "ht\ttps://[REDACTED]@gw.example.test/v1"},
           {"https://user:Sec\tret123@gw.example.test/v1", "https://[REDACTED]@gw.example.test/v1"},
           {"https://us\ter:Secret123@gw.example.test/v1", "https://[REDACTED]@gw.example.test/v1"},
           {"https://user:Secret\n123@gw.example.test/v1", "https://[REDACTED]@gw.example.test/v1"},
           {" https:\\\\user:Secret123@gw.example.test/v1\t",
            " https:\\\\[REDACTED]@gw.example.test/v1\t"},
       }) {
    const EffectiveUrl url =
        compute_effective_url(c.typed, config::GatewayProtocol::Responses, settings);
    EXPECT_EQ(url.input, c.input) << c.typed;
    // The reader takes the login out of the address the tools use.
    EXPECT_EQ(url.effectiveUrl, "https://gw.example.test/v1") << c.typed;
    EXPECT_NE(std::ranges::find(url.warnings, UrlWarning::ContainsCredentials), url.warnings.end())
        << c.typed;
  }
}

}  // namespace
}  // namespace qo::gateway
