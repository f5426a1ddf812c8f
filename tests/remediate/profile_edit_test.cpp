/*
 * Exercises comment_out_rc_line, which takes a location written as path:line and puts a marker in
 * front of that one line of a profile. Refused locations are tried on files in memory, while
 * encodings, line ends, file mode and backups are checked byte by byte on disk. A successful edit
 * adds the path of its backup to the caller's list. If the caller passes the text it expects and
 * the line differs, the result is Changed and nothing is written.
 */
#include "remediate/profile_edit.h"

#include <gtest/gtest.h>

#include "remediate/remediate_fixture.h"

namespace qo::remediate {
namespace {

using test::read_bytes;
using test::write_bytes;
namespace fs = std::filesystem;

class CommentOutTest : public test::RemediateFixture {
 protected:
  // An absent home falls back to home_, so this helper cannot express "no home"; the test that
  // needs that calls the function directly.
  Result<RcLineEdit> comment_out(std::string_view location,
                                 std::optional<std::string> expected = std::nullopt,
                                 std::optional<fs::path> home = std::nullopt) {
    return comment_out_rc_line(files_, *platform::host_clock(), location,
                               home ? home : std::optional<fs::path>(home_), backups_, expected);
  }
  platform::HostFiles files_;
  std::vector<std::string> backups_;
};

// The location rules, on a profile held in memory.
TEST(CommentOutLocationTest, RefusesLocationsItCannotUseAndTouchesNothing) {
  platform::MemoryFiles files;
  const fs::path home = "/memory/home";
  files.put(home / "p.ps1", "a\nb\n");
  std::vector<std::string> backups;
  struct Case {
    std::string location;
    std::string message;
  };
  // The profile has two lines, as its final line end starts no third, and numbering begins at 1.
  // So 3 and 0 are well formed but not found, whereas "-1" and "x1" do not read as line numbers at
  // all.
  for (const Case& c : std::vector<Case>{
           {"p.ps1", "invalid input: unrecognised location p.ps1"},
           {"~/p.ps1:", "invalid input: unrecognised location ~/p.ps1:"},
           {"~/p.ps1:x1", "invalid input: unrecognised location ~/p.ps1:x1"},
           {"~/p.ps1:-1", "invalid input: unrecognised location ~/p.ps1:-1"},
           {"~/p.ps1:3", "invalid input: ~/p.ps1:3: line not found"},
           {"~/p.ps1:0", "invalid input: ~/p.ps1:0: line not found"},
       }) {
    auto edit = comment_out_rc_line(files, *platform::host_clock(), c.location, home, backups,
                                    std::nullopt);
    ASSERT_FALSE(edit.ok()) << c.location;
    EXPECT_EQ(edit.error().message(), c.message);
  }
  // Without a home the "~" cannot be resolved, and the location gets the same message as a
  // malformed one.
  auto no_home = comment_out_rc_line(files, *platform::host_clock(), "~/p.ps1:1", std::nullopt,
                                     backups, std::nullopt);
  ASSERT_FALSE(no_home.ok());
  EXPECT_EQ(no_home.error().message(), "invalid input: unrecognised location ~/p.ps1:1");
  auto missing = comment_out_rc_line(files, *platform::host_clock(), "~/missing.ps1:1", home,
                                     backups, std::nullopt);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code(), "io");

  EXPECT_EQ(files.content(home / "p.ps1"), "a\nb\n");
  EXPECT_TRUE(backups.empty());
  // A single entry in the folder means the refusals left no backup or temporary file.
  EXPECT_EQ(files.list_folder(home)->size(), 1u);
}

TEST_F(CommentOutTest, KeepsByteOrderMarkModeAndEveryOtherByte) {
  const std::string original =
      "\xEF\xBB\xBF"
      "a\r\nb";  // no final line end
  const fs::path file = root_ / "abs" / "profile.ps1";
  write_bytes(file, original);
  // Mode 0640 differs from the usual 0644 of a new file, so losing it in the edit would show.
  const auto mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(file, mode);

  // A plus sign before the number is accepted, and the expected text is given without a line end.
  auto edit = comment_out(file.string() + ":+2", std::string("b"));
  ASSERT_TRUE(edit.ok()) << edit.error().message();
  EXPECT_EQ(*edit, RcLineEdit::CommentedOut);
  const std::string expected =
      "\xEF\xBB\xBF"
      "a\r\n# removed by Quorvalent Onboarding: b";
  EXPECT_EQ(read_bytes(file), expected);
  EXPECT_EQ(fs::status(file).permissions(), mode);
  ASSERT_EQ(backups_.size(), 1u);
  EXPECT_EQ(read_bytes(backups_[0]), original);
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()),
            2);  // the file and its backup; no temporary file left behind

  // A line that no longer reads as confirmed is left alone.
  auto changed = comment_out(file.string() + ":1", std::string("not a"));
  // Changed comes back as a successful result, so callers must look at the value and not just at
  // ok().
  ASSERT_TRUE(changed.ok());
  EXPECT_EQ(*changed, RcLineEdit::Changed);
  EXPECT_EQ(read_bytes(file), expected);
  EXPECT_EQ(backups_.size(), 1u);
}

// In a profile whose lines end in a lone CR, only the confirmed line is commented out, and every
// line keeps its own end.
TEST_F(CommentOutTest, ALoneCarriageReturnEndsALine) {
  const fs::path file = root_ / "abs" / "profile.ps1";
  write_bytes(file, "# set up\r$env:OPENAI_API_KEY = 'k'\rWrite-Host hi\r\n");
  auto edit = comment_out(file.string() + ":2", std::string("$env:OPENAI_API_KEY = 'k'"));
  ASSERT_TRUE(edit.ok()) << edit.error().message();
  EXPECT_EQ(*edit, RcLineEdit::CommentedOut);
  EXPECT_EQ(read_bytes(file),
            "# set up\r# removed by Quorvalent Onboarding: $env:OPENAI_API_KEY = 'k'\r"
            "Write-Host hi\r\n");
}

TEST_F(CommentOutTest, KeepsUtf16Profiles) {
  // UTF-16 little-endian with a byte-order mark, as Windows PowerShell writes profiles.
  auto utf16 = [](std::string_view ascii) {
    std::string out("\xFF\xFE", 2);
    // The braces build a string of two characters, the ASCII byte and then a zero byte, which is
    // its little-endian UTF-16 form. This works for ASCII input only.
    for (char c : ascii) out += std::string{c, '\0'};
    return out;
  };
  const fs::path file = root_ / "abs" / "profile.ps1";
  write_bytes(file, utf16("a\r\nb\r\n"));
  auto edit = comment_out(file.string() + ":2", std::string("b"));
  ASSERT_TRUE(edit.ok()) << edit.error().message();
  // The marker has to be written as UTF-16 too; single-byte text in the middle would garble the
  // line. The expected "b" was plain ASCII, so the comparison works on decoded text.
  EXPECT_EQ(read_bytes(file), utf16("a\r\n# removed by Quorvalent Onboarding: b\r\n"));
}

}  // namespace
}  // namespace qo::remediate
