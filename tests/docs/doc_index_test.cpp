#include "docs/doc_index.h"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/logging.h"

namespace qo::docs {
namespace {

using ::testing::HasSubstr;

// Collects the warnings logged while it lives.
class WarningLog {
 public:
  WarningLog() {
    id_ = log::add_log_listener([this](const log::LogRecord& record) {
      if (record.level == 4) messages.push_back(record.message);
    });
  }
  ~WarningLog() { log::remove_log_listener(id_); }
  std::vector<std::string> messages;

 private:
  log::ListenerId id_ = 0;
};

std::string section(std::string_view id, std::string_view path, std::string_view children = "[]") {
  return fmt::format(R"({{"id":"{}","title":"T","path":"{}","lang":"en","children":{}}})", id, path,
                     children);
}

std::vector<std::string> ids(const std::vector<DocSection>& sections) {
  std::vector<std::string> out;
  for (const auto& s : sections) out.push_back(s.id);
  return out;
}

TEST(ParseIndex, ReadsBothFormsAndRefusesMalformedIndexes) {
  struct Case {
    std::string text;
    std::string error;  // empty: the index reads
  };
  const std::vector<Case> cases = {
      {R"({"sections": []})", ""},
      {"  [[]]\n", ""},
      {R"({"other": {"x": 1}, "other": 2, "sections": []})", ""},
      {"[]", "invalid length 0, expected struct IndexFile with 1 element"},
      {"[[], []]", "invalid length"},
      {R"("sections")", "expected struct IndexFile"},
      {"null", "expected struct IndexFile"},
      {"{}", "missing field `sections`"},
      {R"({"sections": [], "sections": []})", "duplicate field `sections`"},
      {R"({"sections": [{"id":"a","title":"A","path":"a.md","lang":"en","id":"b"}]})",
       "duplicate field `id`"},
      {R"({"sections": [{"lang":"en","path":"a.md"}]})", "missing field `id`"},
      {R"({"sections": [{"id":"a","lang":"en"}]})", "missing field `title`"},
      {R"({"sections": [{"id":"a","title":"A","lang":"en"}]})", "missing field `path`"},
      {R"({"sections": [["a","A","a.md","en"]]})",
       "invalid length 4, expected struct DocSection with 6 elements"},
      {R"({"sections": [["a","A","a.md","en",null,[],1]]})", "invalid length"},
      {R"({"sections": [7]})", "expected struct DocSection"},
      {R"({"sections": [{"id":"a","title":"A","path":"a.md","lang":"en","wizardStep":"Verify"}]})",
       "unknown variant, expected one of `welcome`, `env_check`"},
      {R"({"sections": []} x)", "parse error"},
      {"", "parse error"},
      {" \n\t", "parse error"},
  };
  for (const auto& c : cases) {
    const auto index = parse_index(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(index.ok()) << c.text << ": " << index.error().message();
      continue;
    }
    ASSERT_FALSE(index.ok()) << c.text;
    EXPECT_EQ(index.error().kind(), AppError::Kind::Serde) << c.text;
    EXPECT_THAT(index.error().text(), HasSubstr(c.error)) << c.text;
  }
}

TEST(ParseIndex, FillsOptionalFieldsAndReadsStepForms) {
  const auto index = parse_index(
      R"({"sections": [["faq","FAQ","faq.md","en",null],
                        {"id":"v","title":"V","path":"v.md","lang":"zh-CN","wizardStep":{"verify":null},
                         "children":[["c","C","c.md","en","install",[]]]}]})");
  ASSERT_TRUE(index.ok()) << index.error().message();
  ASSERT_EQ(index->sections.size(), 2u);
  const DocSection& faq = index->sections[0];
  EXPECT_EQ(faq.title, "FAQ");
  EXPECT_EQ(faq.wizardStep, std::nullopt);
  EXPECT_TRUE(faq.children.empty());
  EXPECT_EQ(index->sections[1].wizardStep, WizardStep::Verify);
  ASSERT_EQ(index->sections[1].children.size(), 1u);
  EXPECT_EQ(index->sections[1].children[0].wizardStep, WizardStep::Install);

  EXPECT_EQ(
      json::dump(write_doc_sections(index->sections)),
      R"([{"id":"faq","title":"FAQ","path":"faq.md","lang":"en","wizardStep":null,"children":[]},)"
      R"({"id":"v","title":"V","path":"v.md","lang":"zh-CN","wizardStep":"verify","children":)"
      R"([{"id":"c","title":"C","path":"c.md","lang":"en","wizardStep":"install","children":[]}]}])");
  EXPECT_EQ(json::dump(write_doc_sections({})), "[]");
}

TEST(ParseIndex, KeepsTheNestingLimit) {
  // Each level of sections is two JSON levels (the section and its children list).
  auto nested = [](int depth) {
    std::string text = R"({"sections":)";
    for (int i = 0; i < depth; ++i)
      text += R"([{"id":"a","title":"A","path":"a.md","lang":"en","children":)";
    text += "[]";
    for (int i = 0; i < depth; ++i) text += "}]";
    return text + "}";
  };
  EXPECT_TRUE(parse_index(nested(60)).ok());
  const auto deep = parse_index(nested(70));
  ASSERT_FALSE(deep.ok());
  EXPECT_THAT(deep.error().text(), HasSubstr("recursion limit exceeded"));
}

TEST(SanitizeSections, DropsUnsafeSectionsWithTheirSubtreeAndOneWarningEach) {
  const std::string child = section("child", "child.md");
  const std::string id64(64, 'a');
  const std::string id65(65, 'b');
  const std::vector<std::string> unsafe = {
      section("", "x.md", "[" + child + "]"),
      section(".", "x.md", "[" + child + "]"),
      section("a..b", "x.md", "[" + child + "]"),
      section("caf\u00e9", "x.md"),
      section(id65, "x.md"),
      section("p1", "/x.md"),
      section("p2", "a//b.md"),
      section("p3", "a/"),
      section("p4", "a\\\\b.md"),
      section("p5", "c:x.md"),
      section("p6", "../x.md"),
      section("p7", "index.json.stamp"),
      section("p8", "faq.md.stamp"),
  };
  std::string list = "[" + section(id64, "ok/sub.md");
  for (const auto& s : unsafe) list += "," + s;
  list +=
      "," + section("parent", "p.md", "[" + section("bad", "../x.md") + "," + child + "]") + "]";

  WarningLog warnings;
  const auto index = parse_index(R"({"sections":)" + list + "}");
  ASSERT_TRUE(index.ok()) << index.error().message();
  EXPECT_EQ(ids(index->sections), (std::vector<std::string>{id64, "parent"}));
  EXPECT_EQ(ids(index->sections[1].children), std::vector<std::string>{"child"});
  // One per dropped section (none for the children that went with them), the last one a child.
  ASSERT_EQ(warnings.messages.size(), unsafe.size() + 1);
  EXPECT_THAT(warnings.messages[0], HasSubstr("docs: dropping section with unsafe id/path: "));
  EXPECT_THAT(warnings.messages.back(), HasSubstr("unsafe id/path: bad"));
}

TEST(SanitizeSections, MasksSecretsInTitlesAndKeepsRepeatedIds) {
  const auto index =
      parse_index(R"([[["a","Use Authorization: Bearer abcdefghijklmnop1234","a.md","en",null],)"
                  R"(["a","Key sk-abcdefghijklmnopqrstuvwx","b.md","en",null]]])");
  ASSERT_TRUE(index.ok()) << index.error().message();
  ASSERT_EQ(index->sections.size(), 2u);
  EXPECT_THAT(index->sections[0].title, ::testing::Not(HasSubstr("abcdefghijklmnop1234")));
  EXPECT_THAT(index->sections[1].title, ::testing::Not(HasSubstr("abcdefghijklmnopqrstuvwx")));
}

// A title shows nothing the program has learned, at any depth: a secret no pattern finds too.
TEST(SanitizeSections, MasksWhatTheProgramLearnedInTitles) {
  auto learned = std::make_shared<LearnedSecrets>();
  KnownSecrets stored;
  stored.add_password("titleTok-6Vb2Nm8Q");
  learned->learn(stored);
  const auto index = parse_index(R"([[["a","Set titleTok-6Vb2Nm8Q","a.md","en",null,)"
                                 R"([["b","Then titleTok-6Vb2Nm8Q again","b.md","en",null]]]]])",
                                 SecretMask(learned));
  ASSERT_TRUE(index.ok()) << index.error().message();
  ASSERT_EQ(index->sections.size(), 1u);
  EXPECT_EQ(index->sections[0].title, "Set [REDACTED]");
  ASSERT_EQ(index->sections[0].children.size(), 1u);
  EXPECT_EQ(index->sections[0].children[0].title, "Then [REDACTED] again");
}

}  // namespace
}  // namespace qo::docs
