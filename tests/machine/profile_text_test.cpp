#include "machine/profile_text.h"

#include <gtest/gtest.h>

namespace qo::machine {
namespace {

TEST(AssignedNamesTest, FindsEveryAssignmentForm) {
  using V = std::vector<std::string>;
  struct Case {
    const char* line;
    V names;
  };
  const Case cases[] = {
      {"  $Env:openai_api_key = \"sk-x\"", {"openai_api_key"}},
      {"$env:OPENAI_API_KEY += ';x'", {"OPENAI_API_KEY"}},
      {"$env:OPENAI_API_KEY=", {"OPENAI_API_KEY"}},
      {"# $env:OPENAI_API_KEY = 'x'", {}},
      {"if ($env:OPENAI_API_KEY == 'x') {}", {}},
      {"Write-Host $env:OPENAI_API_KEY", {}},
      {"[Environment]::SetEnvironmentVariable( 'ANTHROPIC_BASE_URL', 'x', 'User')",
       {"ANTHROPIC_BASE_URL"}},
      {"[environment]::setenvironmentvariable(\"ANTHROPIC_BASE_URL\", 'x')",
       {"ANTHROPIC_BASE_URL"}},
      {"[Environment]::SetEnvironmentVariable('BAD-NAME', 'x')", {}},
      {"export A=1 B=2 run C=3", {"A", "B"}},
      {"A=1 B=2", {"A", "B"}},
      {"export run A=1", {}},
      {"setenv OPENAI_API_KEY x", {"OPENAI_API_KEY"}},
      {"set -gx OPENAI_API_KEY x", {"OPENAI_API_KEY"}},
      {"set -g OPENAI_API_KEY x", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(assigned_names(c.line), c.names) << c.line;
}

}  // namespace
}  // namespace qo::machine
