/*
 * Tests how the settings are put together from the embedded preset, a deploy-time file beside the
 * program and an override in the user's folder. Each load runs over real files in a scratch
 * folder, and the tests compare the resulting settings, the reported source and the log lines of
 * that load. A faulty override is set aside with a warning, while a base that parses but is
 * incomplete stops the load unless an override completes it. Further tests cover the merge, the
 * size limit, the time a large override takes and the store that hands out snapshots to threads.
 */
#include "config/settings.h"

#include <sys/stat.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "config/embedded_preset.h"
#include "core/logging.h"
#include "support/growth_timing.h"
#include "support/log_capture.h"
#include "support/scratch_folder.h"

namespace qo::config {
namespace {

namespace fs = std::filesystem;
using json::Value;

// Complete on its own, with values picked to tell the sources apart: its company is "Deployed"
// where the embedded preset says "Company". The "$comment" member belongs to no setting and must
// not disturb the reader.
constexpr const char* kBase = R"({
  "$comment": "deploy-time file",
  "schemaVersion": 1,
  "company": {"name": "Deployed"},
  "gateway": {"baseUrl": "https://gw.example.com/v1", "protocol": "responses",
              "presetProviderName": "Co"},
  "tools": [],
  "ccSwitch": {"githubRepo": "o/r", "releasesApi": "https://api.example.com/r",
               "downloadPage": "https://example.com/d", "dataDir": "~/.cc"},
  "requirements": {"nodeMinVersion": "18.0.0", "nodeRecommendedLts": "22",
                   "os": {"windows": {"minBuild": 19041, "label": "W"},
                          "macos": {"minVersion": "12.0", "label": "M"}}},
  "mirrors": {"npmRegistries": [], "nodeDist": [], "probeTimeoutMs": 0},
  "envVarsToInspect": ["OPENAI_API_KEY"],
  "docs": {"baseUrl": "https://docs.example.com", "indexPath": "index.json", "cacheTtlSeconds": 1},
  "telemetry": {"enabled": false, "flushIntervalSeconds": 30}
})";

// A bare member without braces, which the cases wrap in an object. Its protocol differs from that
// of kBase, so the loaded protocol tells whose gateway was used.
constexpr const char* kGateway =
    R"("gateway": {"baseUrl": "https://other.example.com/v1", "protocol": "chat_completions",
                   "presetProviderName": "Other"})";

// Valid JSON but not valid settings, since gateway is required: it loads only with an override
// that brings one.
std::string base_without_gateway() {
  Value v = json::parse(kBase).value();
  v.erase("gateway");
  return json::dump(v);
}

// A temporary executable folder and configuration folder, and the log lines of one load.
class SettingsTest : public ::testing::Test {
 protected:
  // The folders exist but hold no settings file, so a test begins with both files absent and
  // writes those it needs.
  void SetUp() override {
    fs::create_directories(resource_dir_ / "resources");
    fs::create_directories(config_dir_);
  }

  static void write(const fs::path& path, std::string_view bytes) {
    qo::testing::write_file(path, std::string(bytes));
  }
  void write_base(std::string_view bytes) { write(deploy_settings_path(resource_dir_), bytes); }
  void write_override(std::string_view bytes) { write(override_settings_path(config_dir_), bytes); }

  Result<LoadedConfig> load() {
    // A new capture for each load; the earlier one is destroyed first, so lines() speaks of the
    // latest load alone. A load that bypasses this helper is not separated in this way.
    log_.emplace();
    return load_settings(files_, resource_dir_, config_dir_);
  }
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    // Before the first load there is no capture, and the answer is an empty list.
    if (!log_) return out;
    // Levels are turned into words, and one that is neither warning nor info becomes OTHER, so a
    // message logged at an unexpected level fails the comparison.
    for (const auto& r : log_->records())
      out.push_back((r.level == 4 ? "WARN " : r.level == 3 ? "INFO " : "OTHER ") + r.message);
    return out;
  }

  platform::HostFiles files_;
  qo::testing::ScratchFolder scratch_;
  // Members are set up in the order they are declared, and each path is built from the one above
  // it: scratch_ must stay before root_, and root_ before the two folders.
  fs::path root_ = scratch_.path();
  fs::path resource_dir_ = root_ / "app";
  fs::path config_dir_ = root_ / "config";
  std::optional<qo::testing::LogCapture> log_;
};

using Lines = std::vector<std::string>;

TEST_F(SettingsTest, NoFilesUseTheEmbeddedPreset) {
  auto loaded = load();
  ASSERT_TRUE(loaded.ok()) << loaded.error().message();
  EXPECT_EQ(loaded->source, ConfigSource::Bundled);
  EXPECT_EQ(loaded->config.company.name, "Company");
  // The source is logged even when no file was found, and an absent file draws no warning.
  EXPECT_EQ(lines(),
            (Lines{"INFO config: using embedded preset", "INFO config: source = Bundled"}));

  // Folders the host cannot name count as absent files, without a message of their own.
  auto unknown = load_settings(platform::HostFiles(), std::nullopt, std::nullopt);
  ASSERT_TRUE(unknown.ok());
  EXPECT_EQ(unknown->source, ConfigSource::Bundled);
  // Comparing the written JSON covers the settings as a whole, not just one or two fields.
  EXPECT_EQ(json::dump(serialize_app_config(unknown->config)),
            json::dump(serialize_app_config(loaded->config)));
}

// The source follows from what was set aside. A base used alone is Bundled, an applied override
// makes it BundledWithOverride, and a file that had to be ignored makes it Fallback, even if the
// other file was applied: bad JSON in the base with a good override gives the company "Mine" and
// still Fallback.
TEST_F(SettingsTest, BaseAndOverrideCombinations) {
  struct Case {
    const char* name;
    // No value means no file is written; this differs from an empty file, which exists and fails
    // to parse.
    std::optional<std::string> base;
    // The raw text of the file, not a parsed value, so that broken JSON, bad UTF-8 and stray NUL
    // bytes can be written too.
    std::optional<std::string> override_doc;
    ConfigSource source;
    const char* company;
    const char* protocol;
    // The whole log of the load in order, so an extra message fails a case just as a missing one
    // does.
    Lines lines;
  };
  // Columns count from 1. The object before the NUL padding is 29 characters long, so the fault
  // lies at column 30; in "{oops" it is the "o" at column 2. An override section replaces the
  // base's section as a whole, which is why a telemetry with just "enabled" misses
  // flushIntervalSeconds although the base has it. In the schema case, 18 is the length of the
  // text replaced.
  const std::vector<Case> cases = {
      {"base file alone",
       kBase,
       std::nullopt,
       ConfigSource::Bundled,
       "Deployed",
       "responses",
       {"INFO config: using runtime resource file", "INFO config: source = Bundled"}},
      {"override replaces a whole section",
       kBase,
       R"({"company": {"name": "Mine"}, "extra": 1})",
       ConfigSource::BundledWithOverride,
       "Mine",
       "responses",
       {"INFO config: using runtime resource file", "INFO config: source = BundledWithOverride"}},
      {"override over the embedded preset",
       std::nullopt,
       std::string("{") + kGateway + "}",
       ConfigSource::BundledWithOverride,
       "Company",
       "chat_completions",
       {"INFO config: using embedded preset", "INFO config: source = BundledWithOverride"}},
      {"override completes a base without gateway",
       base_without_gateway(),
       std::string("{") + kGateway + "}",
       ConfigSource::BundledWithOverride,
       "Deployed",
       "chat_completions",
       {"INFO config: using runtime resource file", "INFO config: source = BundledWithOverride"}},
      {"override section misses a required field",
       kBase,
       R"({"telemetry": {"enabled": true}})",
       ConfigSource::Fallback,
       "Deployed",
       "responses",
       {"INFO config: using runtime resource file",
        "WARN config: override produced an invalid config (missing field "
        "`flushIntervalSeconds`); using base preset",
        "INFO config: source = Fallback"}},
      {"override that is no object",
       kBase,
       R"(["company"])",
       ConfigSource::Fallback,
       "Deployed",
       "responses",
       {"INFO config: using runtime resource file",
        "WARN config: override file ignored (serialization error: invalid type: sequence, expected "
        "a map)",
        "INFO config: source = Fallback"}},
      {"override that is a string",
       kBase,
       R"("x")",
       ConfigSource::Fallback,
       "Deployed",
       "responses",
       {"INFO config: using runtime resource file",
        "WARN config: override file ignored (serialization error: invalid type: string, expected "
        "a map)",
        "INFO config: source = Fallback"}},
      {"override not UTF-8",
       kBase,
       "{\"company\": {\"name\": \"\xFF\"}}",
       ConfigSource::Fallback,
       "Deployed",
       "responses",
       {"INFO config: using runtime resource file",
        "WARN config: override file ignored (io error: stream did not contain valid UTF-8)",
        "INFO config: source = Fallback"}},
      {"override padded with NUL bytes after its object",
       kBase,
       std::string(R"({"company": {"name": "Mine"}})") + std::string(3, '\0'),
       ConfigSource::Fallback,
       "Deployed",
       "responses",
       {"INFO config: using runtime resource file",
        "WARN config: override file ignored (serialization error: parse error at line 1, column "
        "30: syntax error while parsing value - unexpected NUL character; expected end of input)",
        "INFO config: source = Fallback"}},
      {"base with bad JSON and a valid override",
       "{oops",
       R"({"company": {"name": "Mine"}})",
       ConfigSource::Fallback,
       "Mine",
       "responses",
       {"WARN config: resource file ignored (serialization error: parse error at line 1, column 2: "
        "syntax error while parsing object key - invalid literal; expected string literal); using "
        "embedded preset",
        "INFO config: source = Fallback"}},
      {"base not an object and a complete override",
       "[1]",
       kBase,
       ConfigSource::BundledWithOverride,
       "Deployed",
       "responses",
       {"INFO config: using runtime resource file", "INFO config: source = BundledWithOverride"}},
      {"schema version 99",
       std::string(kBase).replace(std::string(kBase).find("\"schemaVersion\": 1"), 18,
                                  "\"schemaVersion\": 99"),
       std::nullopt,
       ConfigSource::Bundled,
       "Deployed",
       "responses",
       {"INFO config: using runtime resource file", "INFO config: source = Bundled"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files are removed, so nothing from the previous case is read again. Removing a file
    // that does not exist is no error.
    fs::remove(deploy_settings_path(resource_dir_));
    fs::remove(override_settings_path(config_dir_));
    if (c.base) write_base(*c.base);
    if (c.override_doc) write_override(*c.override_doc);
    auto loaded = load();
    ASSERT_TRUE(loaded.ok()) << loaded.error().message();
    EXPECT_EQ(loaded->source, c.source);
    EXPECT_EQ(loaded->config.company.name, c.company);
    EXPECT_EQ(json::enum_name(loaded->config.gateway.protocol), c.protocol);
    // Must come after load(), which is what starts the capture that lines() reads.
    EXPECT_EQ(lines(), c.lines);
  }
}

// A key written twice in one object counts with its later value, in the deploy-time file and in
// the override alike, at the top, inside a section and inside a list's element; the earlier value
// is never read.
TEST_F(SettingsTest, AKeyWrittenTwiceCountsWithItsLaterValue) {
  // Replaces the first place where the text occurs. The check names a text that is not in kBase,
  // which would otherwise show up just as an exception from replace.
  const auto edited = [](std::string_view from, std::string_view to) {
    std::string text = kBase;
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  // The added company stands ahead of the one in kBase, so "Deployed" is the later value and has
  // to win.
  const std::string top_twice =
      edited(R"("schemaVersion": 1,)", R"("company": {"name": "Earlier"}, "schemaVersion": 1,)");
  // The earlier url is a number, which the reader would refuse. A load that succeeds therefore
  // shows that this value was never read, and not merely that it was overwritten.
  const std::string later_registry =
      R"("npmRegistries": [{"id": "r", "url": 5, "url": "https://later.example.com"}])";
  struct Case {
    const char* name;
    std::string base;
    std::optional<std::string> override_doc;
    ConfigSource source;
    const char* company;
    // kBase holds 30, and the cases that repeat the key put 45 last; 45 thus marks the later
    // value.
    std::uint64_t flush_seconds;
    std::vector<std::string> registries;
  };
  // Unfit earlier values such as "soon" for a number would fail the load if they were read. The
  // first override case repeats company in both files, so it has three values to pass over before
  // "Mine".
  const std::vector<Case> cases{
      {"deploy-time file, top level",
       top_twice,
       std::nullopt,
       ConfigSource::Bundled,
       "Deployed",
       30,
       {}},
      {"deploy-time file, inside a section",
       edited(R"("flushIntervalSeconds": 30)",
              R"("flushIntervalSeconds": "soon", "flushIntervalSeconds": 45)"),
       std::nullopt,
       ConfigSource::Bundled,
       "Deployed",
       45,
       {}},
      {"deploy-time file, inside a list's element",
       edited(R"("npmRegistries": [])", later_registry),
       std::nullopt,
       ConfigSource::Bundled,
       "Deployed",
       30,
       {"https://later.example.com"}},
      // The override replaces a key the base repeats: no earlier copy of the base outlives it.
      {"override, top level",
       top_twice,
       R"({"company": {"name": "Earlier"}, "company": {"name": "Mine"}})",
       ConfigSource::BundledWithOverride,
       "Mine",
       30,
       {}},
      {"override, inside a section",
       kBase,
       R"({"telemetry": {"enabled": false, "endpoint": "", "flushIntervalSeconds": 30,)"
       R"( "flushIntervalSeconds": 45}})",
       ConfigSource::BundledWithOverride,
       "Deployed",
       45,
       {}},
      {"override, inside a list's element",
       kBase,
       R"({"mirrors": {)" + later_registry + R"(, "nodeDist": [], "probeTimeoutMs": 0}})",
       ConfigSource::BundledWithOverride,
       "Deployed",
       30,
       {"https://later.example.com"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The base is rewritten for each case, so just the override has to be cleared away.
    fs::remove(override_settings_path(config_dir_));
    write_base(c.base);
    if (c.override_doc) write_override(*c.override_doc);
    auto loaded = load();
    ASSERT_TRUE(loaded.ok()) << loaded.error().message();
    EXPECT_EQ(loaded->source, c.source);
    // Exactly two lines and no warning: a repeated key is accepted in silence.
    EXPECT_EQ(lines(), (Lines{"INFO config: using runtime resource file",
                              "INFO config: source = " + std::string(enum_identifier(c.source))}));
    EXPECT_EQ(loaded->config.company.name, c.company);
    EXPECT_EQ(loaded->config.telemetry.flushIntervalSeconds, c.flush_seconds);
    // The addresses are gathered in document order; a case without registries expects an empty
    // list.
    std::vector<std::string> registries;
    for (const auto& entry : loaded->config.mirrors.npmRegistries) registries.push_back(entry.url);
    EXPECT_EQ(registries, c.registries);
  }
}

// An error about a settings file says where it went wrong (a line and column, or a member) and
// what was wrong, and quotes nothing the file holds: a password typed where it does not belong
// would stand in the log, and in every log event, before any mask could know it.
TEST_F(SettingsTest, ErrorsSayWhereAndWhatAndQuoteNothingOfTheFile) {
  // Made of varied characters, so that no three in a row are likely to turn up in a message by
  // chance.
  const std::string secret = "Qz9Xw4Vk7Jm";
  // The address is placed between quotes as it is, without escaping, so a lone backslash or a
  // control character reaches the parser. The protocol is given as JSON text and brings its own
  // quotes.
  const auto gateway = [](const std::string& base_url, const std::string& protocol) {
    return R"({"gateway": {"baseUrl": ")" + base_url + R"(", "protocol": )" + protocol +
           R"(, "presetProviderName": "Co"}})";
  };
  // Used when the override cannot be parsed at all.
  const std::string ignored = "WARN config: override file ignored (serialization error: ";
  // Used when the override parses but the merged settings do not read; this warning ends by saying
  // that the base is used.
  const std::string invalid = "WARN config: override produced an invalid config (";
  struct Case {
    const char* name;
    std::string override_doc;
    std::string warning;
  };
  const std::vector<Case> cases{
      {"a bad escape in an address's password",
       gateway("https://svc:Corp\\" + secret + "@gw.example/v1", R"("responses")"),
       ignored + "parse error at line 1, column 43: syntax error while parsing value - invalid "
                 "string: forbidden character after backslash)"},
      {"a control character in an address's password",
       gateway("https://svc:" + secret + "\x01@gw.example/v1", R"("responses")"),
       ignored + "parse error at line 1, column 49: syntax error while parsing value - invalid "
                 "string: control character U+0001 (SOH) must be escaped to \\u0001)"},
      {"a password for the protocol", gateway("https://gw.example/v1", "\"" + secret + "\""),
       invalid + "unknown variant, expected one of `responses`, `chat_completions`, "
                 "`anthropic_messages` at member `gateway.protocol`); using base preset"},
      {"a password in a number field",
       R"({"mirrors": {"npmRegistries": [], "nodeDist": [], "probeTimeoutMs": ")" + secret +
           R"("}})",
       invalid + "invalid type: string, expected u64 at member `mirrors.probeTimeoutMs`); using "
                 "base preset"},
      {"a number too large for its field", R"({"schemaVersion": 31415926535897})",
       invalid + "invalid value: integer, expected u32 at member `schemaVersion`); using base "
                 "preset"},
      {"a number too large for any field", R"({"schemaVersion": 31415926535e99999})",
       ignored + "parse error at line 1, column 35: number overflow)"},
      {"a password in a list's element",
       R"({"envVarsToInspect": ["OPENAI_API_KEY", )" + std::string("{\"k\": \"") + secret + "\"}]}",
       invalid + "invalid type: map, expected a string at member `envVarsToInspect[1]`); using "
                 "base preset"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_base(kBase);
    write_override(c.override_doc);
    auto loaded = load();
    ASSERT_TRUE(loaded.ok()) << loaded.error().message();
    // A faulty override costs its own contents alone: the load succeeds with the base.
    EXPECT_EQ(loaded->source, ConfigSource::Fallback);
    EXPECT_EQ(lines(), (Lines{"INFO config: using runtime resource file", c.warning,
                              "INFO config: source = Fallback"}));
    for (const std::string& line : lines()) {
      // Slides a window of three characters over the password, nine positions for its 11
      // characters, so even a shortened quote in a message is caught.
      for (std::size_t at = 0; at + 3 <= secret.size(); ++at) {
        EXPECT_EQ(line.find(secret.substr(at, 3)), std::string::npos) << line;
      }
      // The digits that both number cases begin with, so one search serves for the two.
      EXPECT_EQ(line.find("31415926535"), std::string::npos) << line;
    }
  }
}

TEST_F(SettingsTest, EmptyOverrideFileIsNotJson) {
  write_base(kBase);
  write_override("");
  auto loaded = load();
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->source, ConfigSource::Fallback);
  // Checked before the second line is taken by its index.
  ASSERT_EQ(lines().size(), 3u);
  // Compares the beginning alone, leaving the parser's own words for empty input open.
  EXPECT_TRUE(
      lines()[1].starts_with("WARN config: override file ignored (serialization error: "
                             "parse error at line 1, column 1"))
      << lines()[1];
}

TEST_F(SettingsTest, FolderInPlaceOfTheOverrideIsAnIoError) {
  // A folder stands where the file should be: it can be found but not read, so it is reported and
  // not treated as absent. Error 21 is the number Linux gives a read of a directory.
  fs::create_directories(override_settings_path(config_dir_));
  auto loaded = load();
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->source, ConfigSource::Fallback);
  EXPECT_EQ(lines().at(1),
            "WARN config: override file ignored (io error: Is a directory (os error 21))");
}

TEST_F(SettingsTest, AnInvalidBaseStopsStartUp) {
  // This base parses but does not read as settings. Unlike a base with broken JSON, it is not
  // replaced by the embedded preset, so the load fails.
  write_base(base_without_gateway());
  auto loaded = load();
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().kind(), AppError::Kind::Serde);
  EXPECT_EQ(loaded.error().text(), "missing field `gateway`");
  // The load ends before a source is decided, so no source line is logged.
  EXPECT_EQ(lines(), (Lines{"INFO config: using runtime resource file"}));

  // An override that cannot help does not hide the broken base either.
  write_override(R"({"telemetry": {"enabled": true}})");
  auto with_override = load();
  ASSERT_FALSE(with_override.ok());
  // The error names the base's missing gateway, not the flushIntervalSeconds that the override
  // lacks.
  EXPECT_EQ(with_override.error().text(), "missing field `gateway`");
}

TEST_F(SettingsTest, ReadJsonFile) {
  // An absent file is a success without a value, so callers must look at both the result and the
  // optional inside it.
  EXPECT_FALSE(read_json_file(files_, root_ / "absent.json").value().has_value());
  EXPECT_EQ(read_json_file(files_, config_dir_).error().kind(), AppError::Kind::Io);
  // These two bytes are an overlong form of NUL, which UTF-8 forbids. The encoding counts as an Io
  // error, whereas bad JSON in valid text is a Serde error.
  write(root_ / "bad.json", "\xC0\x80");
  EXPECT_EQ(read_json_file(files_, root_ / "bad.json").error().kind(), AppError::Kind::Io);
  write(root_ / "syntax.json", "[1,");
  EXPECT_EQ(read_json_file(files_, root_ / "syntax.json").error().kind(), AppError::Kind::Serde);
  write(root_ / "number.json", " 5 ");
  // Blanks around the value are allowed, and the value need not be an object: the shape is judged
  // later, by the code that merges and reads it.
  EXPECT_EQ(read_json_file(files_, root_ / "number.json").value(), Value(5));
}

// An override that is no regular file, or is past the settings' limit, is set aside like an
// unreadable one: start-up neither waits for a FIFO's writer nor reads a device without end.
TEST_F(SettingsTest, AnOverrideThatIsNoRegularFileOrTooLargeIsIgnored) {
  const fs::path override_file = override_settings_path(config_dir_);
  struct Case {
    const char* name;
    // Each case makes a different kind of file, so the table holds functions. An ASSERT inside one
    // returns from that function, not from the test.
    std::function<void()> make;
    const char* warning;
  };
  const std::vector<Case> cases{
      {"fifo", [&] { ASSERT_EQ(::mkfifo(override_file.c_str(), 0600), 0); },
       "WARN config: override file ignored (io error: not a regular file)"},
      {"link to the zero device", [&] { fs::create_symlink("/dev/zero", override_file); },
       "WARN config: override file ignored (io error: not a regular file)"},
      {"past the limit",
       [&] {
         // Enlarging the file pads it with NUL bytes, which would be a syntax error. The warning
         // speaks of the size, so the limit is applied before the text is parsed.
         write_override("{}");
         fs::resize_file(override_file, kMaxSettingsFileBytes + 1);
       },
       "WARN config: override file ignored (io error: the file is larger than 1 MiB)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // For the link this removes the link itself and leaves the device it points to alone.
    fs::remove(override_file);
    c.make();
    auto loaded = load();
    ASSERT_TRUE(loaded.ok()) << loaded.error().message();
    EXPECT_EQ(loaded->source, ConfigSource::Fallback);
    // No base file is written in this test, so the embedded preset is the first line.
    EXPECT_EQ(lines(), (Lines{"INFO config: using embedded preset", c.warning,
                              "INFO config: source = Fallback"}));
  }
  // A file of exactly the limit is read.
  fs::remove(override_file);
  // Two characters for the braces and blanks for the rest make exactly the limit, and JSON allows
  // trailing blanks. An override without members still counts as one.
  write_override("{}" + std::string(kMaxSettingsFileBytes - 2, ' '));
  EXPECT_EQ(load()->source, ConfigSource::BundledWithOverride);
}

TEST(SettingsMergeTest, TopLevelMembersReplaceWhole) {
  const Value base = json::parse(R"({"a": {"x": 1, "y": 2}, "b": 1})").value();
  const Value over = json::parse(R"({"a": {"x": 3}, "c": 4})").value();
  // "a" comes whole from the override, so its "y" is gone; "b" stays where it was and the new "c"
  // goes to the end.
  EXPECT_EQ(json::dump(merge_settings(base, over)), R"({"a":{"x":3},"b":1,"c":4})");
  // A base that is no object has no members to keep, so the override is the result.
  EXPECT_EQ(json::dump(merge_settings(Value::array(), over)), json::dump(over));
}

// An override of many keys is read in time proportional to its size: placing each key by a walk
// through the keys placed before it made one of 94,000 keys (just under the size limit) take 12 s.
// A time bound: runs alone, and compares with an override an eighth of the size.
class SettingsTiming : public SettingsTest {
 protected:
  // The fastest of three loads of an override of about `size` bytes, keys of no setting.
  qo::testing::Duration fastest_load(std::size_t size) {
    std::string text = "{";
    // Stops within 32 bytes of the wanted size to leave room for the closing member. A text past
    // the limit would be set aside, and the check on the source below would fail.
    for (std::size_t i = 0; text.size() + 32 < size; ++i) text += fmt::format("\"k{}\":{},", i, i);
    // The one real setting comes last, behind the filler keys, and 2 differs from the preset's 1:
    // reading 2 shows that the override was applied to its end.
    text += R"("schemaVersion": 2})";
    write_override(text);
    // The file is written once, outside the timed part; taking the fastest of three runs lessens
    // the effect of other load on the machine.
    return qo::testing::fastest_run(3, [&] {
      auto loaded = load();
      EXPECT_TRUE(loaded.ok() && loaded->source == ConfigSource::BundledWithOverride);
      EXPECT_EQ(loaded->config.schemaVersion, 2u);
    });
  }
};

TEST_F(SettingsTiming, AnOverrideOfManyKeysIsReadInProportionToItsSize) {
  // An eighth of the limit is the yardstick, so the bound adapts to the speed of the machine. The
  // factor 24 below is three times the eightfold growth expected and well short of sixty-four.
  const auto small = fastest_load(kMaxSettingsFileBytes / 8);
  const auto large = fastest_load(kMaxSettingsFileBytes);
  // Eight times the keys: about eight times the time; a walk per key, about sixty-four.
  EXPECT_TRUE(qo::testing::took_less_than(large, 24, small));
}

TEST(SettingsStoreTest, SnapshotsAreCopiesSharedAcrossThreads) {
  LoadedConfig loaded;
  loaded.config.company.name = "Co";
  loaded.source = ConfigSource::BundledWithOverride;
  const SettingsStore store(loaded);
  std::vector<std::thread> readers;
  // Counted by eight threads at once, hence atomic. The threads count successes instead of making
  // test assertions, and the total is checked at the end.
  std::atomic<int> good = 0;
  for (int i = 0; i < 8; ++i) {
    readers.emplace_back([&] {
      for (int k = 0; k < 200; ++k) {
        AppConfig copy = store.snapshot();
        // Changes this thread's copy and then asks the store again: if snapshots shared their
        // contents, the name read next would be "changed".
        copy.company.name = "changed";
        if (config_snapshot(store).config.company.name == "Co") ++good;
      }
    });
  }
  // All readers must have ended before the count is read and before the store they refer to goes
  // away.
  for (auto& t : readers) t.join();
  // Eight threads of 200 rounds each; a single round that saw a changed name would leave the count
  // short.
  EXPECT_EQ(good, 1600);
  EXPECT_EQ(store.source(), ConfigSource::BundledWithOverride);
  // In JSON the source is written in snake case, while the log uses the identifier
  // BundledWithOverride.
  EXPECT_EQ(json::dump(json::write(store.source())), R"("bundled_with_override")");
}

}  // namespace
}  // namespace qo::config
