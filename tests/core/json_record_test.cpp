/*
 * Exercises the JSON mapper from text to record and back: parse turns text into a Value, read,
 * read_text and read_document fill a record from it, and write and dump go the other way. The
 * sample types cover nested records, optional and defaulted fields, the integer widths,
 * enumerations and a tagged union. Most tests are tables of input and exact error text, so both
 * the wording and the choice of which fault is reported first are fixed here.
 */
#include "core/json_record.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "support/growth_timing.h"

namespace qo::json::sample {

enum class Color { Red, Green, Blue };
QO_ENUM(Color, (Red, "red"), (Green, "green"), (Blue, "blue"))

enum class Side { Left, Right };
// Two names and three names are worded differently in errors: "expected `left` or `right-side`"
// here, "expected one of `red`, `green`, `blue`" for Color. The spelling right-side also differs
// from the identifier.
QO_ENUM(Side, (Left, "left"), (Right, "right-side"))

struct Inner {
  std::string name;
  std::uint16_t port = 0;
};
QO_RECORD(Inner, name, port)

struct Sample {
  std::uint32_t count = 0;
  // An optional field may be missing from an object, but in the array form its place must be
  // filled, if only with null.
  std::optional<std::string> note;
  std::vector<Inner> items;
  std::map<std::string, std::string> tags;
  Color color = Color::Red;
  std::int32_t delta = 0;
  std::string label = "plain";
  Value extra;
};
// The order of this list matters three times: it is the order of writing, the order of places in
// the array form, and the order in which missing fields are looked for.
QO_RECORD(Sample, count, note, items, tags, color, delta, label, extra)
QO_RECORD_DEFAULTS(Sample, label)

struct Widths {
  // The fields all have defaults, so a document with one member, such as {"u8":255}, reads without
  // a missing-field error and tests that width alone.
  std::uint8_t u8 = 0;
  std::uint16_t u16 = 0;
  std::uint32_t u32 = 0;
  std::uint64_t u64 = 0;
  std::int8_t i8 = 0;
  std::int32_t i32 = 0;
  std::int64_t i64 = 0;
  double f64 = 0;
  bool flag = false;
};
QO_RECORD(Widths, u8, u16, u32, u64, i8, i32, i64, f64, flag)
QO_RECORD_DEFAULTS(Widths, u8, u16, u32, u64, i8, i32, i64, f64, flag)

struct OpenUrl {
  std::string url;
  std::string labelCode;
};
QO_RECORD(OpenUrl, url, labelCode)
struct GoToStep {
  Side step = Side::Left;
};
QO_RECORD(GoToStep, step)
struct Instructions {
  std::string code;
  std::map<std::string, std::string> params;
};
QO_RECORD(Instructions, code, params)
struct Rerun {};
QO_RECORD(Rerun)

using Fix = std::variant<OpenUrl, GoToStep, Instructions, Rerun>;
// The order of the pairs is the order in which an unknown-variant error lists the names. The tag
// is written into the same object as the alternative's own fields, not around them.
QO_TAGGED(Fix, "kind", (OpenUrl, "open_url"), (GoToStep, "go_to_step"),
          (Instructions, "instructions"), (Rerun, "rerun"))

struct Holder {
  // Unions inside a list inside a record give the nested paths, such as fixes[1].url, that the
  // document errors are checked for.
  std::vector<Fix> fixes;
  std::optional<Side> side;
};
QO_RECORD(Holder, fixes, side)

}  // namespace qo::json::sample

namespace qo::json {
namespace {

using namespace sample;

// Text that does not parse marks the test as failed but does not stop it; the caller goes on with
// a null Value.
Value doc(std::string_view text) {
  auto v = parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? *v : Value();
}

// Turns the outcome into one comparable text. read_text answers nothing on success, which becomes
// "<ok>", so accepted and refused inputs can share a table.
template <class T>
std::string error_of(std::string_view text) {
  T out{};
  auto err = read_text(doc(text), out);
  return err ? *err : std::string("<ok>");
}

// Gives every field of Sample except label, so that reading it shows the default being filled in.
constexpr const char* kFull =
    R"({"count":1,"note":null,"items":[],"tags":{},"color":"red","delta":0,"extra":null})";

struct Case {
  const char* json;
  const char* error;
};

TEST(JsonRecordTest, RecordErrorsTakeTheFiveFormsAtTheFirstFault) {
  // In the second row note, delta and label are absent, but note is optional and label has a
  // default, so delta is reported. In the array rows, six elements give "invalid length 7": label
  // takes the seventh place by default, and then extra, which has no default, is missing. A bad
  // element is reported before a short length, as the row with "x" for delta shows.
  const std::vector<Case> cases = {
      // Missing fields are settled after all members, in field order.
      {R"({})", "missing field `count`"},
      {R"({"count":1,"items":[],"tags":{},"color":"red","extra":1})", "missing field `delta`"},
      {R"({"extra":1,"delta":0,"color":"red","tags":{},"items":[]})", "missing field `count`"},
      // A bad value wins over a missing field, and the first bad member in document order wins.
      {R"({"delta":"x","count":"y"})", R"(invalid type: string "x", expected i32)"},
      {R"({"count":-1,"delta":"x"})", "invalid value: integer `-1`, expected u32"},
      {R"({"count":1.0})", "invalid type: floating point `1.0`, expected u32"},
      {R"({"count":1,"note":5})", "invalid type: integer `5`, expected a string"},
      {R"({"count":1,"items":{}})", "invalid type: map, expected a sequence"},
      {R"({"count":1,"items":[{"name":"a","port":70000}]})",
       "invalid value: integer `70000`, expected u16"},
      {R"({"count":1,"items":[{"port":1}]})", "missing field `name`"},
      {R"({"count":1,"items":["a"]})", R"(invalid type: string "a", expected struct Inner)"},
      {R"({"count":1,"tags":[]})", "invalid type: sequence, expected a map"},
      {R"({"count":1,"tags":{"a":"b","c":true}})",
       "invalid type: boolean `true`, expected a string"},
      {R"({"count":1,"label":null})", "invalid type: null, expected a string"},
      // Keys are exact and case-sensitive; unknown keys are skipped unseen.
      {R"({"Count":1,"$comment":{"deep":[1,2]}})", "missing field `count`"},
      // Whole-document types.
      {R"("text")", R"(invalid type: string "text", expected struct Sample)"},
      {R"(null)", "invalid type: null, expected struct Sample"},
      {R"(12)", "invalid type: integer `12`, expected struct Sample"},
      // The array form: fields in order, defaults fill the tail, optional places need their null.
      {R"([1])", "invalid length 1, expected struct Sample with 8 elements"},
      {R"([1,null,[],{},"red",0])", "invalid length 7, expected struct Sample with 8 elements"},
      {R"([1,null,[],{},"red",0,"l",null,9])",
       "invalid length 9, expected fewer elements in array"},
      {R"([1,null,[],{},"red","x"])", R"(invalid type: string "x", expected i32)"},
      {R"({"count":1,"items":[["a"]]})", "invalid length 1, expected struct Inner with 2 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<Sample>(c.json), c.error) << c.json;
}

// A document from a file or a server is read quoting nothing it holds: an offending value is named
// by its kind and its member (a map's member by its place, never by its key); a syntax error by
// its line, column and kind.
TEST(JsonRecordTest, ADocumentsErrorsNameTheMemberAndQuoteNothing) {
  // Syntax errors and mapping errors go through the same function, since neither may quote the
  // input. text() is used because message() puts "serialization error: " in front.
  const auto document_error = [](std::string_view text) {
    const auto value = parse(text);
    if (!value.ok()) return value.error().text();
    const auto read = read_document<Holder>(*value);
    return read.ok() ? std::string("<ok>") : read.error().text();
  };
  // Places count from zero. In fixes[0][1] the tag is element 0 and the step element 1; in
  // params{1} the member a has place 0, so the faulty one is 1. Columns count from one: in
  // {"fixes": [pw9Q]} the p is the twelfth character.
  const std::vector<Case> cases = {
      {R"({"fixes":[{"kind":"rerun"},{"kind":"open_url","url":5,"labelCode":"pw9Q"}]})",
       "invalid type: integer, expected a string at member `fixes[1].url`"},
      {R"({"fixes":[{"kind":"pw9Q"}]})",
       "unknown variant, expected one of `open_url`, `go_to_step`, `instructions`, `rerun` at "
       "member `fixes[0].kind`"},
      {R"({"fixes":[["go_to_step","pw9Q"]]})",
       "unknown variant, expected `left` or `right-side` at member `fixes[0][1]`"},
      {R"({"fixes":[{"kind":"instructions","code":"c","params":{"a":"b","pw9Q":7}}]})",
       "invalid type: integer, expected a string at member `fixes[0].params{1}`"},
      {R"({"fixes":[],"side":"pw9Q"})",
       "unknown variant, expected `left` or `right-side` at member `side`"},
      {R"("pw9Q")", "invalid type: string, expected struct Holder"},
      {R"({"fixes":[{"kind":"open_url","url":"pw9Q"}]})", "missing field `labelCode`"},
      {"{\"fixes\": [\"pw9\\Q\"]}",
       "parse error at line 1, column 17: syntax error while parsing value - invalid string: "
       "forbidden character after backslash"},
      {R"({"fixes": [pw9Q]})",
       "parse error at line 1, column 12: syntax error while parsing value - invalid literal"},
      {R"({"fixes": 9e99999})", "parse error at line 1, column 17: number overflow"},
  };
  for (const auto& c : cases) {
    const std::string error = document_error(c.json);
    EXPECT_EQ(error, c.error) << c.json;
    // The marker pw9Q stands in for private content, as a value and as a key. These searches still
    // fail if someone updates an expected text to one that quotes the input. They look for the
    // shorter pw9 because one row has a backslash before the Q.
    EXPECT_EQ(error.find("pw9"), std::string::npos) << error;
    EXPECT_EQ(error.find("99999"), std::string::npos) << error;
  }
}

TEST(JsonRecordTest, AcceptedFormsAndDefaults) {
  auto full = read<Sample>(doc(kFull));
  ASSERT_TRUE(full.ok()) << full.error().message();
  EXPECT_EQ(full->label, "plain");
  EXPECT_FALSE(full->note.has_value());
  EXPECT_TRUE(full->extra.is_null());

  // The array form: the defaulted field takes its place, every other place must be given.
  auto array =
      read<Sample>(doc(R"([7,"n",[["a",80]],{"b":"2","a":"1"},{"blue":null},-3,"lbl",[1]])"));
  // An enumeration may come as an object with one null member, so {"blue":null} reads as Blue. The
  // last place takes the array [1] unchanged, as extra holds whatever JSON it is given.
  ASSERT_TRUE(array.ok()) << array.error().message();
  EXPECT_EQ(array->count, 7u);
  EXPECT_EQ(array->note, "n");
  EXPECT_EQ(array->items.at(0).port, 80);
  // The extra parentheses keep the comma in the map's template arguments from splitting the
  // macro's arguments.
  EXPECT_EQ((array->tags), (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}}));
  EXPECT_EQ(array->color, Color::Blue);
  EXPECT_EQ(array->delta, -3);
  EXPECT_EQ(array->label, "lbl");
  EXPECT_EQ(array->extra, doc("[1]"));
}

TEST(JsonRecordTest, WritingIsCompactInFieldOrderWithEveryField) {
  Sample s;
  s.count = 3;
  s.items = {{"x", 8}};
  // The tags are given out of order and come out sorted, because std::map orders its keys. The
  // members of extra keep b before a, because a Value preserves the order it was parsed in.
  s.tags = {{"zeta", "1"}, {"alpha", "2"}};
  s.color = Color::Green;
  s.delta = -1;
  s.extra = doc(R"({"b":1,"a":[true]})");
  // The empty note is written as null and not left out, so a reader finds the same members
  // whatever the values are.
  EXPECT_EQ(
      dump(write(s)),
      R"({"count":3,"note":null,"items":[{"name":"x","port":8}],"tags":{"alpha":"2","zeta":"1"},)"
      R"("color":"green","delta":-1,"label":"plain","extra":{"b":1,"a":[true]}})");
  // Comparing the written texts checks values and member order at once.
  auto back = read<Sample>(write(s));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(dump(write(*back)), dump(write(s)));
}

TEST(JsonRecordTest, IntegerWidthsAndNumberKinds) {
  // Rows come in pairs at the edge of a width, such as 255 and 256 for u8. 2^64 no longer fits an
  // integer and is parsed as a float, so it is a type error, while 2^63 still fits an unsigned
  // integer and is a range error for i64. A number written as 30.0 or 1e2 is refused for an
  // integer field, but f64 accepts the integer 3.
  const std::vector<Case> cases = {
      {R"({"u8":255})", "<ok>"},
      {R"({"u8":256})", "invalid value: integer `256`, expected u8"},
      {R"({"u16":65535})", "<ok>"},
      {R"({"u16":65536})", "invalid value: integer `65536`, expected u16"},
      {R"({"u32":4294967295})", "<ok>"},
      {R"({"u32":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"u64":18446744073709551615})", "<ok>"},
      {R"({"u64":-1})", "invalid value: integer `-1`, expected u64"},
      // Beyond 64 bits the number is a float, so a type error.
      {R"({"u64":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {R"({"u32":30.0})", "invalid type: floating point `30.0`, expected u32"},
      {R"({"u32":1e2})", "invalid type: floating point `100.0`, expected u32"},
      {R"({"u32":"5"})", R"(invalid type: string "5", expected u32)"},
      {R"({"i8":-128})", "<ok>"},
      {R"({"i8":-129})", "invalid value: integer `-129`, expected i8"},
      {R"({"i8":128})", "invalid value: integer `128`, expected i8"},
      {R"({"i32":-2147483648})", "<ok>"},
      {R"({"i32":2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"i64":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"i64":-9223372036854775808})", "<ok>"},
      {R"({"f64":3})", "<ok>"},
      {R"({"f64":-2.5})", "<ok>"},
      {R"({"f64":"x"})", R"(invalid type: string "x", expected f64)"},
      {R"({"flag":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"flag":[]})", "invalid type: sequence, expected a boolean"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<Widths>(c.json), c.error) << c.json;
  auto w = read<Widths>(doc(R"({"i64":-9223372036854775808,"f64":3})"));
  ASSERT_TRUE(w.ok());
  // The lowest i64 has no positive counterpart, so a reader that took the digits as signed and
  // then negated them would get this value wrong.
  EXPECT_EQ(w->i64, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(w->f64, 3.0);
}

TEST(JsonRecordTest, DescribesValuesInTheEstablishedWording) {
  EXPECT_EQ(describe_value(doc(R"("a\"b\n\u0001\\")")), R"(string "a\"b\n\u{1}\\")");
  EXPECT_EQ(describe_value(Value(std::string("caf\xC3\xA9"))), "string \"caf\xC3\xA9\"");
  // The byte FF is not valid UTF-8 and is replaced by the three bytes of U+FFFD, while the valid
  // two-byte character above stays as it is.
  EXPECT_EQ(describe_value(Value(std::string("bad\xFF"))), "string \"bad\xEF\xBF\xBD\"");
  EXPECT_EQ(describe_value(doc("false")), "boolean `false`");
  // A whole number keeps a ".0", so that 30.0 cannot be mistaken for an integer in a message. 1e15
  // is still written out in full, 1e16 takes an exponent, and on the small side 0.0001 is plain
  // while 1e-7 is not.
  const std::vector<std::pair<double, const char*>> floats = {
      {30.0, "30.0"},
      {1.5, "1.5"},
      {-2.25, "-2.25"},
      {0.0, "0.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.25e17, "1.25e17"},
      {0.0001, "0.0001"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {123.456, "123.456"},
  };
  for (const auto& [value, text] : floats) EXPECT_EQ(detail::float_text(value), text) << value;
}

TEST(JsonRecordTest, EnumerationForms) {
  // A value is either its name as a string or an object whose single key is the name and whose
  // value is null. Names match by case, so Green is unknown, and an object with no key or two keys
  // is refused before its names are looked at.
  const std::vector<Case> three = {
      {R"("green")", "<ok>"},
      {R"({"green":null})", "<ok>"},
      {R"("Green")", "unknown variant `Green`, expected one of `red`, `green`, `blue`"},
      {R"({"purple":null})", "unknown variant `purple`, expected one of `red`, `green`, `blue`"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"({"red":null,"blue":null})", "invalid value: map, expected map with a single key"},
      {R"({"red":1})", "invalid type: integer `1`, expected unit"},
      {R"({"red":{}})", "invalid type: map, expected unit"},
      {R"(null)", "invalid type: null, expected string or map"},
      {R"(["red"])", "invalid type: sequence, expected string or map"},
  };
  for (const auto& c : three) EXPECT_EQ(error_of<Color>(c.json), c.error) << c.json;
  EXPECT_EQ(error_of<Side>(R"("up")"), "unknown variant `up`, expected `left` or `right-side`");

  EXPECT_EQ(enum_name(Side::Right), "right-side");
  EXPECT_EQ(parse_enum<Side>("right-side"), Side::Right);
  EXPECT_EQ(parse_enum<Side>("Right-side"), std::nullopt);
  EXPECT_EQ(dump(write(Color::Blue)), R"("blue")");
}

TEST(JsonRecordTest, TaggedUnionsReadByTagAndWriteTagFirst) {
  Holder h;
  h.fixes = {OpenUrl{"https://a", "doc"}, GoToStep{Side::Right},
             Instructions{"k", {{"b", "2"}, {"a", "1"}}}, Rerun{}};
  const std::string text = dump(write(h));
  EXPECT_EQ(
      text,
      R"({"fixes":[{"kind":"open_url","url":"https://a","labelCode":"doc"},)"
      R"({"kind":"go_to_step","step":"right-side"},)"
      R"({"kind":"instructions","code":"k","params":{"a":"1","b":"2"}},{"kind":"rerun"}],"side":null})");
  auto back = read<Holder>(doc(text));
  ASSERT_TRUE(back.ok()) << back.error().message();
  // Holder is compared through its written text, so this covers the tag, the chosen alternative
  // and the fields of all four entries.
  EXPECT_EQ(dump(write(*back)), text);

  // In the array form the tag comes first and is not counted: ["open_url","u"] has length 1 of 2,
  // and ["rerun",1] has length 1 of 0. Surplus elements are an error there, whereas an unknown
  // member of an object is skipped. In an object the tag may stand anywhere, even last.
  const std::vector<Case> cases = {
      {R"({"url":"u","labelCode":"l","kind":"open_url"})", "<ok>"},
      {R"({"url":"u"})", "missing field `kind`"},
      // The tag is looked at before any field.
      {R"({"url":5,"kind":"nope"})",
       "unknown variant `nope`, expected one of `open_url`, `go_to_step`, `instructions`, `rerun`"},
      {R"({"kind":3})", "invalid type: integer `3`, expected variant identifier"},
      {R"({"kind":"open_url","url":5})", "invalid type: integer `5`, expected a string"},
      {R"({"kind":"open_url","url":"u"})", "missing field `labelCode`"},
      {R"({"kind":"rerun","anything":1})", "<ok>"},
      // Inside a tagged union an enumeration's member may also hold an empty object.
      {R"({"kind":"go_to_step","step":{"left":{}}})", "<ok>"},
      {R"({"kind":"go_to_step","step":{"left":[]}})", "invalid type: sequence, expected unit"},
      {R"(["open_url","u","l"])", "<ok>"},
      {R"([])", "missing field `kind`"},
      {R"(["open_url","u"])",
       "invalid length 1, expected struct variant Fix::OpenUrl with 2 elements"},
      {R"(["go_to_step"])",
       "invalid length 0, expected struct variant Fix::GoToStep with 1 element"},
      {R"(["open_url","u","l","x"])", "invalid length 3, expected 2 elements in sequence"},
      {R"(["go_to_step","left",1])", "invalid length 2, expected 1 element in sequence"},
      {R"(["rerun",1])", "invalid length 1, expected 0 elements in sequence"},
      {R"("rerun")", R"(invalid type: string "rerun", expected internally tagged enum Fix)"},
      {R"(null)", "invalid type: null, expected internally tagged enum Fix"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<Fix>(c.json), c.error) << c.json;
  // The same {"left":{}} that passes inside the union is refused here, because side belongs
  // directly to Holder. The rule depends on where the enumeration stands, not on its type.
  EXPECT_EQ(error_of<Holder>(R"({"fixes":[{"kind":"rerun"}],"side":{"left":{}}})"),
            "invalid type: map, expected unit");
}

TEST(JsonRecordTest, ParseAndDumpNeverThrow) {
  auto bad = parse("{\"a\":");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind(), AppError::Kind::Serde);
  // Just the start is compared, which leaves the rest of the syntax wording open.
  EXPECT_TRUE(bad.error().text().starts_with("parse error at line 1, column 6"))
      << bad.error().text();
  EXPECT_FALSE(parse("").ok());
  EXPECT_FALSE(parse("{\"a\":\"\xFF\"}").ok());
  // A NUL byte is never JSON: neither after a complete value nor inside a string or before it.
  using namespace std::string_literals;
  // The s suffix keeps the full length of each literal. As a plain C string the first text would
  // end at the NUL and leave {"a":1}, which is valid JSON, and the test would prove nothing.
  for (const std::string& text : {"{\"a\":1}\0{\"b\":2}"s, "{}\n\0"s, "\"a\0b\""s, "[1\0]"s}) {
    auto with_nul = parse(text);
    ASSERT_FALSE(with_nul.ok()) << text.size();
    EXPECT_EQ(with_nul.error().kind(), AppError::Kind::Serde);
  }
  // {"a":1} fills columns 1 to 7, so the NUL is found at column 8.
  EXPECT_EQ(parse("{\"a\":1}\0{\"b\":2}"s).error().text(),
            "parse error at line 1, column 8: syntax error while parsing value - unexpected NUL "
            "character; expected end of input");

  // The error points at the 129th opening bracket, long before the text ends, while 100 levels are
  // accepted below. Deep nesting is thus answered with an error and not with a stack overflow.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  auto too_deep = parse(deep);
  ASSERT_FALSE(too_deep.ok());
  EXPECT_EQ(too_deep.error().text(), "recursion limit exceeded at line 1, column 129");
  EXPECT_TRUE(parse(std::string(100, '[') + std::string(100, ']')).ok());
  // Brackets inside strings do not count.
  EXPECT_TRUE(parse("\"" + std::string(300, '[') + "\"").ok());

  // Writing replaces a bad byte instead of throwing, although parse refuses such text.
  EXPECT_EQ(dump(Value(std::string("a\xFF"))), "\"a\xEF\xBF\xBD\"");
}

TEST(JsonRecordTest, ParseKeepsMembersInTheirOrderAtEveryLevel) {
  // The keys are out of alphabetical order at the outer level and in the object inside the array,
  // so an object type that sorts its keys would fail the comparison.
  const std::string text =
      R"({"b":1,"a":{"y":[1,{"z":2,"c":[]}],"x":{}},"c":"t","0":[[],{},-1,2.5]})";
  auto doc = parse(text);
  ASSERT_TRUE(doc.ok()) << doc.error().message();
  EXPECT_EQ(dump(*doc), text);
  EXPECT_EQ((*doc)["a"]["y"][1]["z"], 2);
}

// A large object is read in time proportional to its size; adding members one by one through the
// ordered object type walked all earlier members for each (200,000 keys took over half a minute).
// A time bound: runs alone, and counts the processor time the reading takes, not what the rest of
// a loaded machine adds on the wall.
TEST(JsonRecordTiming, ParseOfAHugeObjectIsLinear) {
  constexpr int kKeys = 200'000;
  std::string text = "{";
  // The conditional leaves out the comma before the first member, giving {"k0":0,"k1":1 and so on.
  for (int i = 0; i < kKeys; ++i) text += fmt::format("{}\"k{}\":{}", i ? "," : "", i, i);
  text += "}";
  const auto start = qo::testing::process_time();
  auto doc = parse(text);
  // The clock is read again before any check, so lookups in the finished object do not count.
  const auto took = qo::testing::process_time() - start;
  ASSERT_TRUE(doc.ok());
  ASSERT_EQ(doc->size(), static_cast<std::size_t>(kKeys));
  EXPECT_EQ(doc->begin().key(), "k0");
  EXPECT_EQ((*doc)["k199999"], 199999);
  // A guard against the quadratic form (34 s), far above the linear time (about 0.2 s).
  EXPECT_LT(took, std::chrono::seconds(10));
}

// Every kind of JSON value, at every level of the records, answers a value or a text.
TEST(JsonRecordTest, NoInputCrashesTheReader) {
  // The pieces mix valid values, wrong kinds, empty containers, a number too large for a double
  // and fragments that fit the sample types in part, so that faults turn up at different depths.
  const std::vector<std::string> pieces = {
      "null",
      "true",
      "0",
      "-1",
      "1.5",
      "1e400",
      "18446744073709551616",
      "\"\"",
      "\"x\"",
      "[]",
      "{}",
      "[null]",
      "[[[]]]",
      "{\"kind\":null}",
      "{\"kind\":\"rerun\"}",
      "[\"rerun\"]",
      "{\"red\":null}",
      "{\"\":{}}",
      "[1,2,3,4,5,6,7,8,9,10]",
  };
  int answered = 0;
  for (const auto& a : pieces) {
    for (const auto& b : pieces) {
      // 19 pieces in pairs and five shapes make 1805 documents. The shapes are the bare piece, a
      // plain array, the object forms of Sample and Holder, and the array form of Sample.
      const std::vector<std::string> docs = {
          a,
          "[" + a + "," + b + "]",
          "{\"count\":" + a + ",\"items\":[" + b + "],\"color\":" + b + "}",
          "{\"fixes\":[" + a + "," + b + "],\"side\":" + a + "}",
          "[" + a + ",null,[" + b + "],{\"k\":" + b + "},\"red\",0,\"l\"," + a + "]",
      };
      for (const auto& text : docs) {
        auto v = parse(text);
        // Documents with 1e400 end here, since parse refuses the number and there is no Value to
        // read.
        if (!v.ok()) continue;
        // New targets for each document keep one read from affecting the next. Whether a read
        // succeeds does not matter here, so the results are dropped.
        Sample s;
        Holder h;
        Fix f;
        Widths w;
        EXPECT_NO_THROW({
          (void)read_text(*v, s);
          (void)read_text(*v, h);
          (void)read_text(*v, f);
          (void)read_text(*v, w);
          (void)dump(*v);
        }) << text;
        ++answered;
      }
    }
  }
  // 1638 documents should get this far. The bound catches a parser that starts to refuse most of
  // them, in which case the loop would pass while checking almost nothing.
  EXPECT_GT(answered, 1000);
}

TEST(JsonRecordTest, AFailedReadLeavesTheTargetUnchanged) {
  Sample s;
  s.count = 42;
  // count is valid and comes before the faulty delta, so a reader that wrote fields straight into
  // the target would leave 7 here instead of 42.
  auto err = read_text(doc(R"({"count":7,"delta":"x"})"), s);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(s.count, 42u);
}

}  // namespace
}  // namespace qo::json
