/*
 * Checks the name tables that QO_ENUM and QO_DEFINE_ENUM give an enumeration, from value to JSON
 * name and identifier and from JSON name back to value. Small sample enumerations cover the
 * unusual shapes, and two of the program's own types go through the same helper.
 */
#include "core/enum_names.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "core/error_class.h"
#include "core/install_target.h"

namespace qo::sample {

// JSON names that differ from the identifiers, an enumeration nested in a class, and one declared
// together with its names.
enum class Shade { Light = 3, DarkGrey = 7 };
// The values 3 and 7 leave gaps, so a lookup that used the value as an index into the names would
// fail on this type.
QO_ENUM(Shade, (Light, "light"), (DarkGrey, "dark-grey"))

struct Holder {
  enum class Kind { NotFound, Other };
};
// The list stands outside Holder and qualifies the type, while its entries stay bare identifiers.
QO_ENUM(Holder::Kind, (NotFound, "not_found"), (Other, "other"))

QO_DEFINE_ENUM(Step, (Welcome, "welcome"), (EnvCheck, "env_check"), (Done, "done"))

}  // namespace qo::sample

namespace qo {
namespace {

using sample::Holder;
using sample::Shade;
using sample::Step;

template <class E>
struct NameCase {
  E value;
  std::string_view json_name;
  std::string_view identifier;
};

// Checks each row in three directions. Callers must spell out E, since it cannot be deduced from a
// braced list.
template <class E>
void expect_names(const std::vector<NameCase<E>>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(json::enum_name(c.value), c.json_name) << c.identifier;
    EXPECT_EQ(enum_identifier(c.value), c.identifier) << c.json_name;
    EXPECT_EQ(json::parse_enum<E>(c.json_name), c.value) << c.json_name;
  }
}

TEST(EnumNamesTest, EveryValueHasItsJsonNameAndIdentifier) {
  expect_names<Shade>(
      {{Shade::Light, "light", "Light"}, {Shade::DarkGrey, "dark-grey", "DarkGrey"}});
  expect_names<Holder::Kind>(
      {{Holder::Kind::NotFound, "not_found", "NotFound"}, {Holder::Kind::Other, "other", "Other"}});
  expect_names<Step>({{Step::Welcome, "welcome", "Welcome"},
                      {Step::EnvCheck, "env_check", "EnvCheck"},
                      {Step::Done, "done", "Done"}});
  // Nothing compares the number of rows with the size of the enumeration, so a value added to
  // either of these types passes without a row.
  expect_names<InstallTarget>({{InstallTarget::Node, "node", "Node"},
                               {InstallTarget::ClaudeCode, "claude-code", "ClaudeCode"},
                               {InstallTarget::CcSwitch, "cc-switch", "CcSwitch"},
                               {InstallTarget::CodexApp, "codex-app", "CodexApp"}});
  expect_names<ErrorClass>({{ErrorClass::NotHttps, "not_https", "NotHttps"},
                            {ErrorClass::CommandNotFound, "command_not_found", "CommandNotFound"}});
}

TEST(EnumNamesTest, UnlistedValuesAndUnknownNamesHaveNone) {
  // 5 lies between the two declared values 3 and 7, so a mere range check would wrongly accept it.
  // A value without a name gives an empty text, whereas an unknown name gives nullopt.
  EXPECT_EQ(json::enum_name(static_cast<Shade>(5)), "");
  EXPECT_EQ(enum_identifier(static_cast<Shade>(5)), "");
  // Names match exactly: neither the identifier nor another case reads as the value.
  EXPECT_EQ(json::parse_enum<Shade>("DarkGrey"), std::nullopt);
  EXPECT_EQ(json::parse_enum<Shade>("Light"), std::nullopt);
  EXPECT_EQ(json::parse_enum<Shade>(""), std::nullopt);
}

TEST(EnumNamesTest, ValuesAndNamesKeepTheDeclaredOrder) {
  constexpr auto shades = enum_values<Shade>();
  // These checks run at compile time, so a wrong order stops the build instead of failing the
  // test.
  static_assert(shades.size() == 2 && shades[0] == Shade::Light && shades[1] == Shade::DarkGrey);
  constexpr auto steps = enum_values<Step>();
  static_assert(steps.size() == 3 && steps[0] == Step::Welcome && steps[2] == Step::Done);
  // QO_DEFINE_ENUM numbers the values from 0 in the order listed, so moving an entry changes its
  // number.
  static_assert(static_cast<int>(Step::Done) == 2);
  const auto& names = json::enum_names<Step>();
  EXPECT_EQ(std::vector<std::string_view>(names.begin(), names.end()),
            (std::vector<std::string_view>{"welcome", "env_check", "done"}));
}

}  // namespace
}  // namespace qo
