/*
 * Tests how one line of a shell profile is read for the variables it assigns, in PowerShell and in
 * Unix shell forms. The tests use three readers: one gives only names, one adds the value where
 * the line states it literally, and one accepts further commands that set a variable for a
 * session. The tables set real assignments beside lines that merely mention a variable, such as
 * comments, comparisons and output.
 */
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
  // Names keep the spelling of the line. After export, reading stops at the first word that is no
  // assignment, so "A=1 B=2 run C=3" gives A and B, and "run A=1" gives nothing. With set the x
  // flag is what counts: -gx assigns, -g alone does not.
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

// The value an assignment gives, where the line spells it out.
TEST(AssignedNamesTest, ReadsTheValuesTheLineSpellsOut) {
  struct Case {
    const char* line;
    // Empty means that the variable is assigned but the line does not show its value, as with
    // $other or a quote left open.
    std::optional<std::string> value;
  };
  // Quotes follow PowerShell: a doubled single quote stands for one, so 'it''s' gives it's, and a
  // backtick escapes the next character inside double quotes. For += the value is only the added
  // text, here ";more".
  const Case cases[] = {
      {"$env:OPENAI_API_KEY = \"sk-a b\"", "sk-a b"},
      {"$env:OPENAI_API_KEY='it''s' # note", "it's"},
      {"$env:OPENAI_API_KEY = \"a`\"b`$c\"; x", "a\"b$c"},
      {"$env:OPENAI_API_KEY += ';more'", ";more"},
      {"$env:OPENAI_API_KEY = $other", std::nullopt},
      {"$env:OPENAI_API_KEY = 'not closed", std::nullopt},
      {"[Environment]::SetEnvironmentVariable('OPENAI_API_KEY' , \"v1\", 'User')", "v1"},
      {"[Environment]::SetEnvironmentVariable('OPENAI_API_KEY', $v)", std::nullopt},
      {"export OPENAI_API_KEY='v2'", "v2"},
      {"setenv OPENAI_API_KEY v3", "v3"},
      {"set -x OPENAI_API_KEY \"v4\"", "v4"},
      {"setenv OPENAI_API_KEY", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto found = line_assignments(c.line);
    // Stops before found[0] is read from an empty list.
    ASSERT_EQ(found.size(), 1u) << c.line;
    EXPECT_EQ(found[0].name, "OPENAI_API_KEY") << c.line;
    EXPECT_EQ(found[0].value, c.value) << c.line;
  }
}

// What a session is given is read in every form it runs, with the value the line spells out;
// the check's forms (`assigned_names`) stay as they are.
TEST(AssignedNamesTest, ASessionsAssignmentsAreReadInEveryFormItRuns) {
  using A = std::vector<std::pair<std::string, std::optional<std::string>>>;
  struct Case {
    const char* line;
    A assigned;
  };
  // Set-Item counts only for the Env: drive, and its -Path and -Value may come in either order.
  // For setx the options /s, /u and /p are skipped with their arguments, so the name in that row
  // is OPENAI_API_KEY and not "host"; with /k nothing is reported. A command inside a quoted
  // string or a comment is no assignment.
  const Case cases[] = {
      {"${env:OPENAI_API_KEY} = \"v1\"", {{"OPENAI_API_KEY", "v1"}}},
      {"  ${Env:OPENAI_API_KEY}+='v2'", {{"OPENAI_API_KEY", "v2"}}},
      {"if (${env:OPENAI_API_KEY} == 'x') {}", {}},
      {"Set-Item Env:OPENAI_API_KEY \"v3\"", {{"OPENAI_API_KEY", "v3"}}},
      {"set-item env:\\OPENAI_API_KEY v4 -Force", {{"OPENAI_API_KEY", "v4"}}},
      {"Set-Item -Path Env:OPENAI_API_KEY -Value 'it''s'", {{"OPENAI_API_KEY", "it's"}}},
      {"Set-Item -Value \"v5 x\" -Path \"Env:/OPENAI_API_KEY\"", {{"OPENAI_API_KEY", "v5 x"}}},
      {"Set-Item Env:OPENAI_API_KEY $key", {{"OPENAI_API_KEY", std::nullopt}}},
      {"Set-Item Env:OPENAI_API_KEY (Get-Content k.txt)", {{"OPENAI_API_KEY", std::nullopt}}},
      {"Set-Item Function:OPENAI_API_KEY 'x'", {}},
      {"setx OPENAI_API_KEY \"v6\"", {{"OPENAI_API_KEY", "v6"}}},
      {"SETX.exe OPENAI_API_KEY v7 /M # note", {{"OPENAI_API_KEY", "v7"}}},
      {"setx /s host /u me /p pw OPENAI_API_KEY v8", {{"OPENAI_API_KEY", "v8"}}},
      {"setx OPENAI_API_KEY /k HKLM\\Software\\Key", {}},
      {"$a = 1; setx OPENAI_API_KEY 'v9' | Out-Null", {{"OPENAI_API_KEY", "v9"}}},
      {"Write-Host 'setx OPENAI_API_KEY x'", {}},
      {"# setx OPENAI_API_KEY v10", {}},
      {"$env:A = 'x'; Set-Item Env:B 'y'", {{"A", "x"}, {"B", "y"}}},
  };
  for (const auto& c : cases) {
    A found;
    // The reference is not const because name and value are moved out of the returned list, which
    // lives until the loop ends.
    for (LineAssignment& assigned : session_assignments(c.line)) {
      found.emplace_back(std::move(assigned.name), std::move(assigned.value));
    }
    EXPECT_EQ(found, c.assigned) << c.line;
  }
  // The same commands give nothing here: the name reader must not pick up the forms that only the
  // session reader accepts.
  EXPECT_EQ(assigned_names("setx OPENAI_API_KEY v"), std::vector<std::string>{});
  EXPECT_EQ(assigned_names("Set-Item Env:OPENAI_API_KEY v"), std::vector<std::string>{});
}

}  // namespace
}  // namespace qo::machine
