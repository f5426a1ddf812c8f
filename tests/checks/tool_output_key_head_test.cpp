// A tool that prints the first characters of a key from the user's environment: the check's
// details show them masked.
#include <gtest/gtest.h>

#include "checks/check_fixture.h"
#include "checks/runner.h"

namespace qo::checks {
namespace {

using testing::block;
using testing::CheckSandbox;

TEST(ToolOutputKeyHead, TheFirstCharactersOfAKeyAreMaskedInTheDetails) {
  CheckSandbox box;
  const std::string key = "qv7Rk2mWx9Lp+Tz8Hc4Jd5Nf3Bg6Yh1Ks0";
  box.set_reg(platform::RegistryRoot::CurrentUser, platform::kUserEnvironmentKey,
              "ACME_GATEWAY_TOKEN", platform::RegistryValue::string(key));
  box.program("claude", R"sh(echo "key starts with $(printf '%.20s' "$ACME_GATEWAY_TOKEN")" >&2
exit 3)sh");
  const auto result = block(box.rt, run_env_check(box.context(), CheckId::ClaudeCode));
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->code, "tool.broken");
  EXPECT_EQ(result->details, std::vector<std::string>{"key starts with [REDACTED]"});
}

}  // namespace
}  // namespace qo::checks
