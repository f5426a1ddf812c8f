// A bare value's kind, answered without the TOML library, against the library's own answer for
// the line "v = <value>": the same on every value of a table and of thousands made from the
// characters numbers, dates and times are written with.
#include "core/toml_scalar.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/toml_document.h"

namespace qo {
namespace {

// What the TOML library says: the line parses and its value is a number, a boolean, a date or a
// time.
bool library_says_plain(const std::string& bare) {
  const ParsedToml parsed = parse_toml("v = " + bare);
  const toml::node* value = parsed.table ? parsed.table->get("v") : nullptr;
  return value != nullptr && (value->is_number() || value->is_boolean() || value->is_date() ||
                              value->is_time() || value->is_date_time());
}

TEST(TomlScalar, AnswersAsTheLibraryOnTheKindsAndTheirEdges) {
  const std::vector<std::string> values = {
      // Integers, their bases, underscores, signs and the bounds of 64 bits.
      "0",
      "+0",
      "-7",
      "1_000",
      "1__0",
      "_1",
      "1_",
      "01",
      "00",
      "0x_1",
      "0xff_FF",
      "0XFF",
      "0o17",
      "0o8",
      "0b1010",
      "0b2",
      "+0x1",
      "9223372036854775807",
      "9223372036854775808",
      "-9223372036854775808",
      "-9223372036854775809",
      "0x7FFFFFFFFFFFFFFF",
      "0x8000000000000000",
      "0o777777777777777777777",
      "0o1000000000000000000000",
      "99999999999999999999",
      // Floats, their exponents and what overflows.
      "1.5",
      "-0.0",
      "+1.5e-3",
      "1e5",
      "1E+5",
      "1.e5",
      ".5",
      "5.",
      "1.5.1",
      "1e5e5",
      "01.5",
      "1_0.5",
      "1.5_0",
      "1e400",
      "-1e400",
      "1e-400",
      "inf",
      "+inf",
      "-nan",
      "Inf",
      "nan1",
      "1.5e",
      "0x1p3",
      // Booleans.
      "true",
      "false",
      "True",
      "truex",
      "t",
      // Dates, times and date-times, leap days and bounds.
      "1979-05-27",
      "1979-02-29",
      "1980-02-29",
      "1900-02-29",
      "2000-02-29",
      "1979-13-01",
      "1979-04-31",
      "07:32:00",
      "07:32",
      "24:00:00",
      "23:59:60",
      "07:32:00.999999",
      "07:32:00.",
      "1979-05-27T07:32:00Z",
      "1979-05-27t07:32:00z",
      "1979-05-27 07:32:00",
      "1979-05-27 07:32:00-07:00",
      "1979-05-27T07:32:00+24:00",
      "1979-05-27T07:32:00.5+01:30",
      "1979-05-27T07:32",
      "1979-05-27 7",
      "1979-05-27 x",
      "1979-05-27T07:32:00Zx",
      // What may follow a value, and what may not.
      "5 # note",
      "5#note",
      "5 x",
      "5]",
      "5,",
      "5\t",
      "5 \xC2\xA0",
      "5 #\x01",
      "5#\xC3\xA9",
      "5#\xFF",
      "abc def",
      "hunter two",
      "0x_bad_or_not",
      "\xC3\xA9",
      "5\xC3\xA9",
  };
  for (const std::string& value : values) {
    EXPECT_EQ(is_plain_toml_scalar(value), library_says_plain(value)) << "'" << value << "'";
  }
}

// Values made at random from what numbers, dates and times are written with, a few other
// characters among them, each as long as the library's reading of a kind can look.
TEST(TomlScalar, AnswersAsTheLibraryOnGeneratedValues) {
  const std::vector<std::string> pieces = {
      "0",  "1",  "2",          "5",        "7",         "9",      "_",     "+",
      "-",  ".",  ":",          "e",        "E",         "x",      "o",     "b",
      "p",  "t",  "T",          "Z",        "z",         " ",      "#",     "a",
      "f",  "i",  "n",          "inf",      "nan",       "true",   "false", "0x",
      "0o", "0b", "1979-05-27", "07:32:00", "T07:32:00", "+01:00", ".5",    "e-3",
      "\t", ",",  "]",          "\xC2\xA0", "\xC3\xA9",  "\x01",
  };
  std::mt19937 random(71);
  const auto below = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  std::size_t plain = 0;
  for (int i = 0; i < 40000; ++i) {
    std::string value;
    const std::size_t count = 1 + below(below(8) == 0 ? 80 : 8);
    for (std::size_t p = 0; p < count; ++p) value += pieces[below(pieces.size())];
    // The scanner hands over no value that begins with a blank.
    if (value.empty() || value[0] == ' ' || value[0] == '\t') continue;
    const bool expected = library_says_plain(value);
    plain += expected ? 1 : 0;
    ASSERT_EQ(is_plain_toml_scalar(value), expected) << "'" << value << "'";
  }
  // The values reach the kinds, not only the errors.
  EXPECT_GT(plain, 1000u);
}

}  // namespace
}  // namespace qo
