// npm's global prefix found without running npm.
#include "machine/npm_prefix.h"

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/environment.h"

#include "support/scratch_folder.h"

namespace qo::machine {
namespace {

using qo::testing::ScratchFolder;
namespace fs = std::filesystem;

struct Case {
  std::string name;
  std::optional<std::string> upper, lower, appdata;  // the three variables
  std::optional<std::string> npmrc;                  // the profile's .npmrc
  bool has_home = true;
  // Empty when no prefix is expected at all, which the last row needs: it has no variables and no
  // home folder.
  std::optional<std::string> expected;  // relative to the home folder when it starts with "~"
};

TEST(NpmGlobalPrefix, TriesEachSourceInTurn) {
  // The bytes FF and FE never occur in valid UTF-8, so this value cannot be read as text.
  const std::string bad_utf8 = "/opt/\xff\xfe";
  // A source that is blank, undecodable or without a usable prefix gives way to the next one: the
  // prefix variables, then .npmrc, then npm under APPDATA, then AppData/Roaming/npm under home. An
  // empty APPDATA still counts as set and yields the relative path "npm". In .npmrc the first
  // prefix line decides even when it is empty, so the later "/late" is not used, and text after a
  // value stays part of it.
  const std::vector<Case> cases{
      {"blank variable is skipped", "  \t", std::nullopt, "/appdata", std::nullopt, true,
       "/appdata/npm"},
      {"trimmed with ~ and a backslash", " ~\\npm-global ", std::nullopt, "/appdata", std::nullopt,
       true, "~npm-global"},
      {"second variable", std::nullopt, "/lower", std::nullopt, std::nullopt, true, "/lower"},
      {"variable not UTF-8", bad_utf8, std::nullopt, "/appdata", std::nullopt, true,
       "/appdata/npm"},
      {"APPDATA not UTF-8", std::nullopt, std::nullopt, bad_utf8, std::nullopt, true,
       "~AppData/Roaming/npm"},
      {"quoted value, blanks around =", std::nullopt, std::nullopt, "/appdata",
       "a=1\r\n  prefix  =  \"/quoted/dir\"  \r\n", true, "/quoted/dir"},
      {"comments only", std::nullopt, std::nullopt, "/appdata", "  ; prefix=/a\n  # prefix=/b\n",
       true, "/appdata/npm"},
      {"first prefix empty ends the scan", std::nullopt, std::nullopt, "/appdata",
       "prefix=\nprefix=/late\n", true, "/appdata/npm"},
      {"key in capitals", std::nullopt, std::nullopt, "/appdata", "PREFIX=/caps\n", true,
       "/appdata/npm"},
      {"trailing comment stays", std::nullopt, std::nullopt, "/appdata", "prefix=~/npm ; mine\n",
       true, "~npm ; mine"},
      {"npmrc not UTF-8", std::nullopt, std::nullopt, "/appdata", "prefix=/x\xff\n", true,
       "/appdata/npm"},
      {"APPDATA kept as it stands", std::nullopt, std::nullopt, "", std::nullopt, true, "npm"},
      {"nothing at all", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false,
       std::nullopt},
  };
  for (const auto& c : cases) {
    // A new home for each row keeps the .npmrc of one row from being found by the next.
    ScratchFolder home;
    platform::MemoryEnvironment env;
    env.set("NPM_CONFIG_PREFIX", c.upper);
    env.set("npm_config_prefix", c.lower);
    env.set("APPDATA", c.appdata);
    if (c.npmrc) home.write(".npmrc", *c.npmrc);
    const platform::FixedKnownFolders folders(
        c.has_home ? std::optional(home.path()) : std::nullopt, std::nullopt, std::nullopt);
    std::optional<fs::path> expected;
    if (c.expected) {
      // The rows write "~npm-global" without a slash, because joining a path with an absolute one
      // such as "/npm-global" would drop the home folder.
      expected = c.expected->starts_with("~") ? home.path() / c.expected->substr(1)
                                              : fs::path(*c.expected);
    }
    EXPECT_EQ(npm_global_prefix(folders, platform::HostFiles(), env), expected) << c.name;
  }
}

// An .npmrc that is a FIFO (no writer would ever come), a link to a device, or a file past the
// limit is passed over like a missing one.
TEST(NpmGlobalPrefix, AnNpmrcThatIsNoRegularFileOrTooLargeIsPassedOver) {
  platform::MemoryEnvironment env;
  env.set("APPDATA", "/appdata");
  // In each case the prefix must come from APPDATA, set once above.
  for (const std::string kind : {"fifo", "link to the zero device", "past the limit"}) {
    ScratchFolder home;
    const fs::path npmrc = home.path() / ".npmrc";
    if (kind == "fifo") {
      // Opening a FIFO for reading normally blocks until a writer opens it, so a plain open would
      // hang the test here.
      ASSERT_EQ(::mkfifo(npmrc.c_str(), 0600), 0);
    } else if (kind == "past the limit") {
      // The file starts with a valid prefix, so reading even its beginning would show up as "/big"
      // in the result. Growing it afterwards to one byte over the limit makes size the only reason
      // to pass it over.
      home.write(".npmrc", "prefix=/big\n");
      fs::resize_file(npmrc, kMaxNpmrcBytes + 1);
    } else {
      // The link leads to a device whose data never ends, so reading to the end of the file would
      // not finish.
      fs::create_symlink("/dev/zero", npmrc);
    }
    const platform::FixedKnownFolders folders(home.path(), std::nullopt, std::nullopt);
    EXPECT_EQ(npm_global_prefix(folders, platform::HostFiles(), env), fs::path("/appdata/npm"))
        << kind;
  }
}

}  // namespace
}  // namespace qo::machine
