/*
 * Checks two ways of reading a version and the order of the results. parse_version() scans free
 * text for the first token with at least a major and a minor number, fills in a missing patch as 0
 * and gives no value when nothing fits, while SemVersion::parse() accepts only a complete semantic
 * version. The ordering test builds its operands with the strict parser and compares them with the
 * ordinary operators.
 */
#include "machine/version.h"

#include <gtest/gtest.h>

namespace qo::machine {
namespace {

TEST(ParseVersionTest, ReadsTheFirstVersionLikeToken) {
  struct Case {
    const char* text;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"v22.3.0", "22.3.0"},
      {"node-x64 10.2", "10.2.0"},  // "64" lacks a minor number; the scan goes on
      {"1.2.3-rc.1+build.5", "1.2.3-rc.1+build.5"},
      {"1.2.3-", "1.2.3"},  // a lone hyphen is no pre-release
      {"1.2.3.4", "1.2.3"},
      {"18.0", "18.0.0"},
      {"18", std::nullopt},
      {"version 7", std::nullopt},
      {"", std::nullopt},
      {"codex-cli 0.46.0", "0.46.0"},
      {"v20.0.0-pre", "20.0.0-pre"},
      {"1.2.x", "1.2.0"},
  };
  for (const auto& c : cases) {
    auto v = parse_version(c.text);
    if (!c.expected) {
      EXPECT_FALSE(v.has_value()) << c.text;
    } else {
      ASSERT_TRUE(v.has_value()) << c.text;
      EXPECT_EQ(v->to_string(), *c.expected) << c.text;
    }
  }
  auto build = parse_version("1.2.3-rc.1+build.5");
  ASSERT_TRUE(build);
  EXPECT_EQ(build->pre, (std::vector<std::string>{"rc", "1"}));
  EXPECT_EQ(build->build, (std::vector<std::string>{"build", "5"}));
}

TEST(ParseVersionTest, AnOverlongNumberFailsTheToken) {
  // The whole token "99999999999999999999.1" fails (its major does not fit 64 bits); no digit
  // inside it starts another token.
  EXPECT_FALSE(parse_version("99999999999999999999.1").has_value());
  EXPECT_EQ(parse_version("99999999999999999999.1 and 2.3")->to_string(), "2.3.0");
}

TEST(SemVersionTest, OrdersByPrecedence) {
  // Dereferences the result unchecked, so each text passed here must be one the strict parser
  // accepts.
  auto v = [](const char* s) { return *SemVersion::parse(s); };
  EXPECT_LT(v("16.20.2"), v("18.0.0"));
  EXPECT_LT(v("20.0.0-pre"), v("20.0.0"));
  EXPECT_LT(v("1.0.0-alpha"), v("1.0.0-alpha.1"));
  EXPECT_LT(v("1.0.0-alpha.1"), v("1.0.0-alpha.beta"));
  EXPECT_LT(v("1.0.0-alpha.beta"), v("1.0.0-beta"));
  // Numeric identifiers compare as numbers: as text, 11 would sort before 2.
  EXPECT_LT(v("1.0.0-beta.2"), v("1.0.0-beta.11"));
  EXPECT_LT(v("1.0.0-rc.1"), v("1.0.0"));
  EXPECT_LT(v("1.9.0"), v("1.10.0"));
  EXPECT_EQ(v("2.0.0"), v("2.0.0"));
  EXPECT_GT(v("18.0.0"), v("17.99.99"));
}

TEST(SemVersionTest, StrictParseRefusesWhatIsNoSemanticVersion) {
  for (const char* bad :
       {"1.2", "01.2.3", "1.2.3-01", "1.2.3-", "1.2.3+", "1.2.3-a..b", "a.b.c", "1.2.3 "})
    EXPECT_FALSE(SemVersion::parse(bad).has_value()) << bad;
  // Leading zeros are refused in the version numbers and in numeric pre-release identifiers, but
  // allowed in build metadata.
  EXPECT_TRUE(SemVersion::parse("1.2.3+001").has_value());
}

}  // namespace
}  // namespace qo::machine
