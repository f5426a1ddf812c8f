// The help texts built into the program, checked against their outline.
#include "docs/builtin_docs.h"

#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "docs/doc_index.h"
#include "support/scratch_folder.h"

namespace qo::docs {
namespace {

using Headings = std::vector<std::string>;

// The order matters: the sections of each index and the documents of each language are matched to
// these ids by position, so a new or moved section must change here too.
const std::vector<std::string> kIds = {
    "overview",          "env-check",           "one-click", "install-node",    "install-cli",
    "install-cc-switch", "configure-cc-switch", "verify",    "troubleshooting", "faq"};

// For each file, the English headings come first and the Chinese ones second. Order, level and
// marks such as ** count, because the lists are compared whole with what headings_of returns.
const std::map<std::string, std::pair<Headings, Headings>> kHeadings = {
    {"overview.md",
     {{"# Welcome to Quorvalent Onboarding", "## The six steps you will go through",
       "## What this tool will **never** do", "## What you need", "## If something goes wrong"},
      {"# 欢迎使用 Quorvalent 接入引导", "## 你会经历的六个步骤", "## 这个工具**不会**做的事",
       "## 需要准备什么", "## 遇到问题怎么办"}}},
    {"env-check.md",
     {{"# Environment check", "## What is checked", "## Things that are easy to misread",
       "## Next"},
      {"# 环境检查", "## 检查了什么", "## 几个容易误解的地方", "## 下一步"}}},
    {"one-click.md",
     {{"# One-click actions explained", "## Install Node.js with one click",
       "## Repair PATH with one click", "## Clean up environment variables with one click",
       "## Apply config.toml with one click", "## Install the Codex client",
       "## About permissions"},
      {"# 一键操作说明", "## 一键安装 Node.js", "## 一键修复 PATH", "## 一键清理环境变量",
       "## 一键应用 config.toml", "## 安装 Codex 客户端", "## 权限说明"}}},
    {"install-node.md",
     {{"# Install Node.js", "## How the tool helps", "## Windows", "## macOS",
       "## Node.js is installed but too old?", "## How to confirm"},
      {"# 安装 Node.js", "## 工具会怎么帮你", "## Windows", "## macOS",
       "## 已经装了 Node.js 但版本太旧？", "## 校验是否成功"}}},
    {"install-cli.md",
     {{"# Install Codex CLI / Claude Code", "## What the tool does", "## What success looks like",
       "## Common questions"},
      {"# 安装 Codex CLI / Claude Code", "## 工具会怎么做", "## 安装成功的标志", "## 常见问题"}}},
    {"install-cc-switch.md",
     {{"# Install CC Switch", "## How the tool helps", "## Windows", "## macOS", "## Afterwards"},
      {"# 安装 CC Switch", "## 工具会怎么帮你", "## Windows", "## macOS", "## 装好之后"}}},
    {"configure-cc-switch.md",
     {{"# Configure the service gateway in CC Switch",
       "## Codex: pick your account situation first", "## Steps (custom provider)",
       "## Apply config.toml (Codex only)", "## Codex vs Claude Code", "## After configuring"},
      {"# 在 CC Switch 中配置服务网关", "## Codex：先选你的账号情况", "## 步骤（自定义供应商）",
       "## 一键应用 config.toml（仅 Codex）", "## Codex 与 Claude Code 的差别", "## 配完之后"}}},
    {"verify.md",
     {{"# Apply & verify", "## First: close every terminal window", "## What does \"Verify\" do?",
       "## Testing by hand", "## Verification failed?"},
      {"# 生效与验证", "## 先做一件事：关掉所有终端窗口", "## 一键验证做了什么",
       "## 自己在终端里测试", "## 验证失败？"}}},
    {"troubleshooting.md",
     {{"# Troubleshooting A–G", "## A. 401 / 403 — authentication failed",
       "## B. 404 — wrong address", "## C. Configured, but nothing changed",
       "## D. Environment variable conflict",
       "## E. \"Command not found\" / \"not recognized as an internal or external command\"",
       "## F. Protocol mismatch (400 / 422, oddly shaped responses)",
       "## G. Installer blocked by the operating system", "## Still stuck"},
      {"# 故障排查 A–G", "## A. 401 / 403：认证失败", "## B. 404：地址不对",
       "## C. 配置改了，但没有任何变化", "## D. 环境变量冲突",
       "## E. “命令不存在”（command not found / 不是内部或外部命令）",
       "## F. 协议不匹配（400 / 422，或返回内容格式怪异）", "## G. 安装包被系统拦截",
       "## 都试过还是不行"}}},
    {"faq.md", {{"# FAQ"}, {"# 常见问题"}}},
};

// The Markdown headings of a text, outside code blocks.
Headings headings_of(std::string_view text) {
  Headings out;
  // Lines that begin with # inside a code block, such as shell comments, are no headings. Each
  // line that starts with three backticks flips this flag, the closing fence as well as the
  // opening one.
  bool in_code = false;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    // Without a further line end, end is npos and the length is far too large; substr then stops
    // at the end of the text, so a last line without a line end is still read.
    const std::string_view line = text.substr(start, end - start);
    if (line.starts_with("```")) in_code = !in_code;
    if (!in_code && line.starts_with('#')) out.emplace_back(line);
    // Leaving here matters: npos + 1 wraps round to 0, and the loop would read the text from its
    // beginning for ever.
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

std::string_view builtin_doc(std::string_view lang, std::string_view path) {
  for (const auto& row : BUILTIN_DOCS) {
    if (row.lang == lang && row.path == path) return row.text;
  }
  // An unknown language or path gives an empty text, so a search in it fails as an ordinary
  // expectation.
  return {};
}

TEST(BuiltinDocs, IndexesHaveTheTenSectionsOfBothLanguages) {
  // Stops the test unless there are exactly two rows, as the lines below read rows 0 and 1
  // directly.
  ASSERT_EQ(BUILTIN_INDEXES.size(), 2u);
  EXPECT_EQ(BUILTIN_INDEXES[0].lang, "zh-CN");
  // Sizes count bytes, not characters, so an edit that changes the length of an index needs its
  // number here changed as well.
  EXPECT_EQ(BUILTIN_INDEXES[0].text.size(), 1647u);
  EXPECT_EQ(BUILTIN_INDEXES[1].lang, "en");
  EXPECT_EQ(BUILTIN_INDEXES[1].text.size(), 1637u);
  for (const auto& row : BUILTIN_INDEXES) {
    const auto index = parse_index(row.text);
    ASSERT_TRUE(index.ok()) << row.lang << ": " << index.error().message();
    // Both assertions must come before the loop: the first keeps a failed parse from being read as
    // an index, the second keeps sections[i] in range.
    ASSERT_EQ(index->sections.size(), kIds.size()) << row.lang;
    for (std::size_t i = 0; i < kIds.size(); ++i) {
      const DocSection& section = index->sections[i];
      EXPECT_EQ(section.id, kIds[i]);
      EXPECT_EQ(section.path, kIds[i] + ".md");
      EXPECT_EQ(section.lang, row.lang);
      EXPECT_TRUE(section.children.empty());
      // The step is optional, and an empty one also differs from Done, so a section without a step
      // passes.
      EXPECT_NE(section.wizardStep, WizardStep::Done);
    }
    // By the order of kIds, the last section is faq, which belongs to no step; 1 is env-check, 6
    // configure-cc-switch and 8 troubleshooting.
    EXPECT_EQ(index->sections.back().wizardStep, std::nullopt);
    EXPECT_EQ(index->sections[1].wizardStep, WizardStep::EnvCheck);
    EXPECT_EQ(index->sections[6].wizardStep, WizardStep::Configure);
    EXPECT_EQ(index->sections[8].wizardStep, WizardStep::Diagnose);
  }
  // Looks at the raw text, since parsing would hide the indentation, the order of the fields and
  // whether the dash is written as itself or as an escape.
  EXPECT_THAT(std::string(BUILTIN_INDEXES[1].text),
              ::testing::HasSubstr("\n    {\n      \"id\": \"troubleshooting\",\n      \"title\": "
                                   "\"Troubleshooting A–G\",\n"));
}

TEST(BuiltinDocs, EveryListedDocumentFollowsItsOutline) {
  ASSERT_EQ(BUILTIN_DOCS.size(), 20u);
  for (std::size_t row = 0; row < BUILTIN_DOCS.size(); ++row) {
    const auto& doc = BUILTIN_DOCS[row];
    // The ten Chinese documents come first, then the ten English ones, both in the order of kIds:
    // row 13 is English, and 13 % 10 = 3 makes it install-node.md.
    EXPECT_EQ(doc.lang, row < 10 ? "zh-CN" : "en");
    EXPECT_EQ(doc.path, kIds[row % 10] + ".md");
    // A path without an outline makes at() throw, which ends the test as failed, whereas
    // operator[] could not be used on a const map.
    const auto& expected = kHeadings.at(std::string(doc.path));
    const Headings& outline = doc.lang == "en" ? expected.first : expected.second;
    const Headings found = headings_of(doc.text);
    EXPECT_EQ(found, outline) << doc.lang << "/" << doc.path;
    if (doc.path == "faq.md") {
      // Twelve questions, each a bold line of its own.
      std::size_t questions = 0;
      // Each search starts one past the last match, so no line is counted twice. The line end in
      // the pattern leaves out bold words in the middle of a line.
      for (std::size_t at = doc.text.find("\n**"); at != std::string_view::npos;
           at = doc.text.find("\n**", at + 1)) {
        ++questions;
      }
      EXPECT_EQ(questions, 12u) << doc.lang;
    }
    // These two characters stand in the middle of every inline Markdown link and image, so the
    // documents may hold neither.
    EXPECT_EQ(doc.text.find("]("), std::string_view::npos) << doc.lang << "/" << doc.path;
    EXPECT_EQ(doc.text.find('\r'), std::string_view::npos) << doc.lang << "/" << doc.path;
    // Exactly one line end closes a document: a text without one fails, and so does one that ends
    // in an empty line.
    EXPECT_TRUE(doc.text.ends_with('\n') && !doc.text.ends_with("\n\n"))
        << doc.lang << "/" << doc.path;
  }
  EXPECT_THAT(std::string(builtin_doc("en", "env-check.md")), ::testing::HasSubstr("`one-click`"));
}

// The texts in the program and the files under resources/docs must stay equal, so a change to one
// side alone fails here.
TEST(BuiltinDocs, AreTheFilesDeployedBesideTheProgram) {
  // The two literals are joined at compile time, so the build must define QO_SOURCE_DIR as a
  // quoted string.
  const std::filesystem::path source = QO_SOURCE_DIR "/resources/docs";
  for (const auto& row : BUILTIN_INDEXES) {
    EXPECT_EQ(qo::testing::read_file(source / std::string(row.lang) / "index.json"), row.text);
  }
  for (const auto& row : BUILTIN_DOCS) {
    EXPECT_EQ(qo::testing::read_file(source / std::string(row.lang) / std::string(row.path)),
              row.text);
  }
}

}  // namespace
}  // namespace qo::docs
