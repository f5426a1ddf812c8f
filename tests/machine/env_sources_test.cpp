/*
 * Tests how environment settings are found and shown: masking a value, looking names up without
 * regard to case, judging variable names, and scanning PowerShell profiles for assignments to
 * watched variables. A scan decodes the bytes, splits the text into lines and reports each hit as
 * a name with a line number counted from 1. Most scans use files held in memory; the test of
 * profile paths works on real files in a sandbox, because it depends on which files and folders
 * exist.
 */
#include "machine/env_sources.h"

#include <gtest/gtest.h>

#include "checks/check_fixture.h"
#include "core/json_value.h"
#include "support/scratch_folder.h"

namespace qo::machine {
namespace {

using checks::testing::CheckSandbox;
using platform::RegistryRoot;
using platform::RegistryValue;

// The page masks a value it shows by the same rule (`maskSecret`): both are held to one table of
// cases (characters counted, not bytes; white space trimmed, as the program reads it).
TEST(MaskValueTest, ShowsOnlyTheEndsAsThePageDoes) {
  const auto cases = json::parse(qo::testing::read_file(std::filesystem::path(QO_SOURCE_DIR) /
                                                        "ui/src/components/maskedValueCases.json"));
  ASSERT_TRUE(cases.ok()) << cases.error().message();
  // An empty table would let the loop below pass without checking a single value.
  ASSERT_FALSE(cases->empty());
  for (const json::Value& c : *cases) {
    EXPECT_EQ(mask_value(c["value"].get<std::string>()), c["shown"].get<std::string>())
        << json::dump(c);
  }
}

TEST(EnvValueLookupTest, ManyNamesInOnePassFindWhatEachLookUpFinds) {
  // Map order puts the upper-case spellings first: a name of another case finds the first.
  const std::map<std::string, std::string> values = {{"HTTP_PROXY", "upper"},
                                                     {"Http_Proxy", "mixed"},
                                                     {"http_proxy", "lower"},
                                                     {"OPENAI_API_KEY", "key"},
                                                     {"Path", "/bin"}};
  // The list covers a name no key spells exactly, exact spellings, names with no value, an empty
  // name and a repeated one. The result has one entry per name at the same position, so the
  // repeated "http_proxy" gets its own entry.
  const std::vector<std::string> names = {
      "http_proxy", "HTTP_Proxy", "openai_api_key", "PATH", "Path", "NO_PROXY", "", "http_proxy"};
  const auto found = lookup_env_values(values, names);
  ASSERT_EQ(found.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(found[i], lookup_env_value(values, names[i])) << names[i];
  }
  EXPECT_EQ(found[1], "upper");
  // An exact spelling wins over map order: "HTTP_PROXY" comes first in the map, yet "http_proxy"
  // finds its own value.
  EXPECT_EQ(found[0], "lower");
}

TEST(EnvVarNamesTest, ValidAndConflictingNames) {
  EXPECT_TRUE(is_valid_env_var_name("_A1"));
  EXPECT_FALSE(is_valid_env_var_name("1A"));
  EXPECT_FALSE(is_valid_env_var_name(""));
  EXPECT_FALSE(is_valid_env_var_name("A-B"));
  // Blanks around the name and its case are ignored when looking for a conflict.
  EXPECT_TRUE(is_conflicting_env_var_name(" openai_base_url "));
  EXPECT_TRUE(is_conflicting_env_var_name("ANTHROPIC_AUTH_TOKEN"));
  EXPECT_TRUE(is_conflicting_env_var_name("OPENAI_API_BASE"));
  EXPECT_FALSE(is_conflicting_env_var_name("HTTP_PROXY"));
  EXPECT_FALSE(is_conflicting_env_var_name(""));
}

TEST(ProfileScanTest, ReadsUtf8Utf16AndSkipsWhatItCannotDecode) {
  platform::MemoryFiles files;
  const std::filesystem::path root = "/home/u";
  const std::vector<std::string> watched{"OPENAI_API_KEY", "ANTHROPIC_BASE_URL"};
  const std::string text =
      "# comment\nWrite-Host hi\r\n  $Env:openai_api_key = \"sk-secret-value\"\n"
      "$env:ANTHROPIC_BASE_URL='a'; $env:OPENAI_API_KEY='b'\n";
  const std::vector<ProfileHit> expected{
      {"OPENAI_API_KEY", 3}, {"ANTHROPIC_BASE_URL", 4}, {"OPENAI_API_KEY", 4}};

  files.put(root / "utf8.ps1", text);
  EXPECT_EQ(scan_profile_lines(files, root / "utf8.ps1", watched).hits, expected);

  // The byte order mark stands right before the assignment and must not hide it.
  files.put(root / "bom.ps1",
            encode_profile_text("$env:OPENAI_API_KEY = 1", ProfileEncoding::Utf8Bom));
  EXPECT_EQ(scan_profile_lines(files, root / "bom.ps1", watched).hits,
            (std::vector<ProfileHit>{{"OPENAI_API_KEY", 1}}));

  for (auto encoding : {ProfileEncoding::Utf16Le, ProfileEncoding::Utf16Be}) {
    // The added comment line holds no assignment, so the expected hits stay the same. Its emoji
    // lies outside the basic plane and takes a surrogate pair in UTF-16, which the round trip
    // below must restore.
    const std::string bytes = encode_profile_text(text + "# \u00e4\U0001F600\n", encoding);
    files.put(root / "wide.ps1", bytes);
    EXPECT_EQ(scan_profile_lines(files, root / "wide.ps1", watched).hits, expected);
    auto decoded = decode_profile_text(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->encoding, encoding);
    EXPECT_EQ(decoded->text, text + "# \u00e4\U0001F600\n");
  }

  // The byte E9 followed by a quote is not valid UTF-8. The whole file is then given up with no
  // hits, although the assignment itself is plain ASCII.
  files.put(root / "latin1.ps1", "$env:OPENAI_API_KEY = 'caf\xe9'\n");
  auto scan = scan_profile_lines(files, root / "latin1.ps1", watched);
  EXPECT_TRUE(scan.hits.empty());
  EXPECT_EQ(scan.status, ProfileReadStatus::Undecodable);

  const auto missing = read_profile_file(files, root / "missing.ps1");
  EXPECT_EQ(missing.status, ProfileReadStatus::Unreadable);
  EXPECT_EQ(missing.error->io_code(), std::errc::no_such_file_or_directory);
  // One byte over the limit is enough for a refusal.
  files.put(root / "large.ps1", std::string(kMaxProfileBytes + 1, '#'));
  EXPECT_EQ(scan_profile_lines(files, root / "large.ps1", watched).status,
            ProfileReadStatus::TooLarge);
}

// PowerShell ends a line at a lone CR too, so a profile saved with CR line ends has as many
// lines as it shows, each with its own end.
TEST(ProfileScanTest, ALoneCarriageReturnEndsALine) {
  platform::MemoryFiles files;
  files.put("/home/u/cr.ps1", "# set up\r$env:OPENAI_API_KEY = 'k'\r\nx\n\r$env:A_BASE_URL=1");
  EXPECT_EQ(scan_profile_lines(files, "/home/u/cr.ps1", {"OPENAI_API_KEY", "A_BASE_URL"}).hits,
            (std::vector<ProfileHit>{{"OPENAI_API_KEY", 2}, {"A_BASE_URL", 5}}));

  struct Line {
    std::string body;
    std::string end;
    bool operator==(const Line&) const = default;
  };
  std::vector<Line> lines;
  // "\r\n" is one line end, but "\n\r" is two, with an empty line between them. The last line has
  // no terminator, so its end is empty.
  for (const ProfileLine& line : profile_lines("a\rb\r\nc\n\rd")) {
    lines.push_back({std::string(line.body), std::string(line.end)});
  }
  EXPECT_EQ(lines,
            (std::vector<Line>{{"a", "\r"}, {"b", "\r\n"}, {"c", "\n"}, {"", "\r"}, {"d", ""}}));
}

TEST(ProfilePathsTest, ListsExistingProfilesUnderHomeThenOneDrive) {
  CheckSandbox box;
  platform::HostFiles files;
  // With no home folder and OneDrive not yet set, there is no place to look.
  EXPECT_TRUE(powershell_profile_paths(files, std::nullopt, box.env).empty());
  auto a = box.home() / "Documents" / "WindowsPowerShell" / "Microsoft.PowerShell_profile.ps1";
  auto b = box.home() / "Documents" / "PowerShell" / "profile.ps1";
  auto c = box.root() / "onedrive" / "Documents" / "PowerShell" / "profile.ps1";
  for (const auto& p : {a, b, c}) box.write_file(p, "");
  box.env.set("OneDrive", (box.root() / "onedrive").string());
  box.write_file(
      box.home() / "Documents" / "PowerShell" / "Microsoft.PowerShell_profile.ps1" / "inner.txt",
      "");  // a folder where a profile could be
  // Under home the PowerShell folder comes before WindowsPowerShell, whatever order the files were
  // written in; the folder that bears a profile's name is left out.
  EXPECT_EQ(powershell_profile_paths(files, box.home(), box.env),
            (std::vector<std::filesystem::path>{b, a, c}));
  // A path under home is shortened to "~", while one outside it, like the OneDrive profile, stays
  // whole.
  EXPECT_EQ(display_location(b, box.home(), 3), "~/Documents/PowerShell/profile.ps1:3");
  EXPECT_EQ(display_location(c, box.home(), 12), c.string() + ":12");
}

}  // namespace
}  // namespace qo::machine
