// What verification answers, written out and read back from the page; the version in a tool's
// output.
#include "verify/verify_result.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "verify/extract_version.h"

namespace qo::verify {
namespace {

VerifyResult full_result() {
  return {.tool = ToolKind::ClaudeCode,
          .cli = {.ok = false,
                  .path = "/opt/npm/bin/claude",
                  .outputTail = "401 [REDACTED]",
                  .errorClass = ErrorClass::CommandFailed},
          .gateway = gateway::GatewayCheck{.ok = false,
                                           .httpStatus = 401,
                                           .latencyMs = 12,
                                           .errorClass = ErrorClass::Auth,
                                           .message = "bad key"},
          .runningTerminals = {{7, "konsole"}, {3, "xterm"}},
          .ok = false,
          .diagnoses = {{.ruleId = "A",
                         .severity = Severity::Blocking,
                         .code = "auth.key_checklist",
                         .params = {{"status", "401"}},
                         .actions = {fix::Rerun{}},
                         .checklist = {"prefix"}}}};
}

// The list as build_diagnostic_report reads its argument `verify`: key by key in ascending order.
Result<std::vector<VerifyResult>> read_back(const json::Value& value) {
  return json::read<std::vector<VerifyResult>>(value, json::MemberOrder::Sorted);
}

TEST(VerifyResultWriting, WritesEveryMemberInOrderWithNullsAndReadsBackEqual) {
  EXPECT_EQ(
      json::dump(json::write(VerifyResult{})),
      R"({"tool":"codex","cli":{"ok":false,"version":null,"path":null,"outputTail":null,)"
      R"("errorClass":null},"gateway":null,"runningTerminals":[],"ok":false,"diagnoses":[]})");
  EXPECT_EQ(json::dump(json::write(VerifyRequest{})), R"({"tool":"codex","gateway":null})");

  const std::vector<VerifyResult> written{full_result(), VerifyResult{}};
  auto back = read_back(json::write(written));
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(*back, written);
}

TEST(VerifyResultReading, AcceptsTheLenientFormsAndRefusesWithTheReadersTexts) {
  const std::string cli = R"({"ok":true})";
  const std::string gateway = R"({"ok":false,"httpStatus":null})";
  // One VerifyResult with the given members spliced in.
  auto result = [&](const std::string& members) {
    return R"([{"tool":"codex","cli":)" + cli + R"(,"ok":true,"diagnoses":[])" + members + "}]";
  };
  struct Case {
    std::string input;
    std::string expected;  // "(read)" or the reader's text
  };
  const std::vector<Case> cases{
      {result(R"(,"runningTerminals":[],"gateway":{"ok":true})"), "(read)"},
      {result(R"(,"runningTerminals":[],"gateway":null,"extra":[1])"), "(read)"},
      {result(R"(,"runningTerminals":[[1234,"pwsh"]],"gateway":)" + gateway), "(read)"},
      {result(""), "missing field `runningTerminals`"},
      {result(R"(,"runningTerminals":[],"gateway":{"ok":true,"httpStatus":70000})"),
       "invalid value: integer `70000`, expected u16"},
      {result(R"(,"runningTerminals":[{"pid":4294967296,"name":"x"}])"),
       "invalid value: integer `4294967296`, expected u32"},
      {result(R"(,"runningTerminals":[[1234]])"),
       "invalid length 1, expected struct TerminalProcess with 2 elements"},
      {result(R"(,"runningTerminals":[[1234,"pwsh",0]])"),
       "invalid length 3, expected fewer elements in array"},
      {result(R"(,"runningTerminals":[{"name":"x"}])"), "missing field `pid`"},
      {R"([{"tool":"codex","cli":{"ok":false,"errorClass":null},"runningTerminals":[],"ok":false,)"
       R"("diagnoses":[]}])",
       "(read)"},
      {R"([{"tool":"codex","cli":{"ok":false,"errorClass":"Timeout"},"runningTerminals":[],)"
       R"("ok":false,"diagnoses":[]}])",
       "unknown variant `Timeout`, expected one of `auth`, `not_found`, `protocol_mismatch`, "
       "`rate_limited`, `server_error`, `network`, `timeout`, `tls`, `not_https`, "
       "`command_not_found`, `command_failed`, `unknown`"},
      // Keys in byte order: the bad "cli" is reported before the bad "tool".
      {R"([{"tool":"Codex","cli":1}])", "invalid type: integer `1`, expected struct CliCheck"},
      {R"([["codex",{"ok":true},null,[],true]])",
       "invalid length 5, expected struct VerifyResult with 6 elements"},
      {R"({})", "invalid type: map, expected a sequence"},
  };
  for (const auto& [input, expected] : cases) {
    auto read = read_back(json::parse(input).value());
    EXPECT_EQ(read.ok() ? "(read)" : read.error().message(),
              expected == "(read)" ? expected : "serialization error: " + expected)
        << input;
  }
  auto only_ok =
      read_back(json::parse(result(R"(,"runningTerminals":[],"gateway":{"ok":true})")).value());
  ASSERT_TRUE(only_ok.ok());
  EXPECT_EQ((*only_ok)[0].gateway, gateway::GatewayCheck{.ok = true});
  EXPECT_EQ((*only_ok)[0].cli, CliCheck{.ok = true});
}

TEST(ExtractVersion, FindsTheFirstVersionAfterAWordBoundary) {
  struct Case {
    std::string_view output;
    std::optional<std::string> version;
  };
  const std::vector<Case> cases{
      {"codex-cli 3.4.5", "3.4.5"},
      {"v2.1", "2.1"},
      {"V2.1.0 (build)", "2.1.0"},
      {"1.2.3-beta.1+build.5 x", "1.2.3-beta.1+build.5"},
      {"10.20.30.40", "10.20.30"},
      // After a letter, and then after dots: never a version.
      {"x1.2.3", std::nullopt},
      {"no digits here", std::nullopt},
      {"7", std::nullopt},
      {"", std::nullopt},
      {"tool\n2.0.1\n", "2.0.1"},
      // Any decimal digits, not only ASCII ones.
      {"أداة ١.٢.٣", "١.٢.٣"},
      {"release ١٠.٢", "١٠.٢"},
  };
  for (const auto& [output, version] : cases) {
    EXPECT_EQ(extract_version(output), version) << output;
  }
}

}  // namespace
}  // namespace qo::verify
