#include "core/toml_document.h"

#include <string>
#include <string_view>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qo {
namespace {

using ::testing::HasSubstr;

std::string repeated(std::string_view part, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += part;
  return out;
}

// A dotted key of `parts` parts.
std::string key_of(std::size_t parts) {
  return repeated("k.", parts - 1) + "k";
}

TEST(TomlDocument, KeyPathsUpToTheLimitAreReadAndDeeperOnesRefusedWhereTheyGoPastIt) {
  const std::string at_limit = key_of(kMaxTomlKeyDepth);
  const std::string past = key_of(kMaxTomlKeyDepth + 1);
  struct Case {
    std::string text;
    std::string error;  // empty: read
  };
  const Case cases[] = {
      {at_limit + " = 1\n", ""},
      {past + " = 1\n", "keys nest deeper than 128 levels (line 1, column 256)"},
      {"[" + at_limit + "]\n", ""},
      {"[" + past + "]\n", "keys nest deeper than 128 levels (line 1, column 257)"},
      // An array of tables is one level more.
      {"[[" + past.substr(2) + "]]\n", "keys nest deeper than 128 levels (line 1, column 256)"},
      // A table's name and the keys below it add up; a later name starts again.
      {"[" + key_of(100) + "]\n" + key_of(28) + " = 1\n[t]\n" + key_of(100) + " = 1\n", ""},
      {"x = 1\n[" + key_of(100) + "]\n" + key_of(29) + " = 1\n",
       "keys nest deeper than 128 levels (line 3, column 56)"},
      // So do the further parts of dotted keys inside inline tables, in arrays too.
      {"a = [" + repeated("{k.k.k = [", 64) + "1" + repeated("]}", 64) + "]\n",
       "keys nest deeper than 128 levels (line 1, column 640)"},
      // A closing brace in a string closes no inline table.
      {"a = {" + key_of(64) + " = {b = \"}\", " + key_of(66) + " = 1}}\n",
       "keys nest deeper than 128 levels (line 1, column 275)"},
      // Dots in strings, quoted keys, comments and numbers, and brackets in them, are no levels.
      {"\"" + past + "\" = '" + past + "'\nb = \"\"\"[" + past + "\n\"\"\"\"\nc = '''{" + past +
           "'''\n# [" + past + "]\nd = [" + repeated("1.5, ", 200) +
           "1979-05-27T07:32:00.5Z]\ne = \"\\\"[\"\n" + at_limit + " = 1\n",
       ""},
      // The library's own depth for arrays and inline tables answers in its words.
      {"a = " + repeated("[", 300) + repeated("]", 300) + "\n",
       "exceeded maximum nested value depth of 256"},
      {"a = " + repeated("{b=", 300) + "1" + repeated("}", 300) + "\n",
       "exceeded maximum nested value depth of 256"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    const ParsedToml parsed = parse_toml(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(parsed.table.has_value()) << parsed.error;
    } else {
      EXPECT_FALSE(parsed.table.has_value());
      EXPECT_THAT(parsed.error, HasSubstr(c.error));
    }
  }
}

// The library builds a node for every key part and value; a text that would make more than the
// bound allows is refused where it passes it, before the library sees it, so no 4 MiB file costs
// it more than a plain one.
TEST(TomlDocument, KeysAndValuesUpToTheBoundAreReadAndMoreRefusedWhereTheyPassIt) {
  // Each line is a key part and a value.
  std::string lines;
  for (std::size_t i = 0; i < kMaxTomlNodes / 2; ++i) lines += "k" + std::to_string(i) + "=1\n";
  EXPECT_TRUE(parse_toml(lines).table.has_value());
  const ParsedToml past = parse_toml(lines + "k262144=1\n");
  EXPECT_FALSE(past.table.has_value());
  EXPECT_EQ(past.error, "more than 524288 keys and values (line 262145, column 8)");

  struct Case {
    std::string what;
    std::string text;
  };
  const Case cases[] = {
      {"keys 120 levels deep",
       [] {
         std::string text;
         for (int i = 0; i < 5000; ++i)
           text += "k" + std::to_string(i) + repeated(".k", 119) + " = 1\n";
         return text;
       }()},
      {"table names", repeated("[" + key_of(100) + "]\n", 6000)},
      {"array items", "a = [" + repeated("1,", kMaxTomlNodes) + "1]\n"},
      {"arrays 100 deep",
       [] {
         std::string text;
         for (int i = 0; i < 6000; ++i) {
           text += "a" + std::to_string(i) + " = " + repeated("[", 100) + "1" + repeated("]", 100) +
                   "\n";
         }
         return text;
       }()},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(parse_toml(c.text).error, ::testing::StartsWith("more than 524288 keys and values"))
        << c.what;
  }
}

}  // namespace
}  // namespace qo
