/*
 * Checks which targets an opener accepts and how the desktop one hands them to `xdg-open`.
 * RecordingOpener covers the acceptance rules by keeping what it was given. DesktopOpener starts a
 * real script, which a test must put in the scratch folder before opening; the outcome comes back
 * through the returned status and, in one test, a log the script writes.
 */
#include "platform/opener.h"

#include <chrono>

#include <gtest/gtest.h>

#include "platform/environment.h"
#include "support/scratch_folder.h"

namespace qo::platform {
namespace {

using qo::testing::read_file;
using qo::testing::ScratchFolder;

TEST(OpenerTest, RefusesTargetsThatCouldChangeWhatIsRun) {
  RecordingOpener opener;
  for (const std::string& target :
       {std::string(), std::string("https://x/\nrm"), std::string("a\tb"), std::string("--help"),
        std::string("x\x7f")}) {
    SCOPED_TRACE(target);
    auto status = opener.open(target);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code(), "invalid_input");
  }
  // A refused target leaves no record, so the list below holds exactly the two accepted ones; a
  // space alone is no ground for refusal.
  EXPECT_TRUE(opener.opened().empty());
  ASSERT_TRUE(opener.open("ccswitch://v1/import?resource=provider&name=a b").ok());
  ASSERT_TRUE(opener.open("/home/user/Downloads/node.msi").ok());
  EXPECT_EQ(opener.opened(),
            (std::vector<std::string>{"ccswitch://v1/import?resource=provider&name=a b",
                                      "/home/user/Downloads/node.msi"}));
}

// The handler is looked for on the PATH of the opener's environment, which is all it inherits.
class DesktopOpenerTest : public ::testing::Test {
 protected:
  DesktopOpener opener() const { return DesktopOpener(env_); }

  // Must stay declared before `env_`: members are initialised in this order, and the PATH is built
  // from this folder's path.
  ScratchFolder scratch_;
  std::shared_ptr<MemoryEnvironment> env_ = std::make_shared<MemoryEnvironment>(
      std::initializer_list<std::pair<std::string, std::string>>{{"PATH", scratch_.path().string()},
                                                                 {"QO_OPENER_MARKER", "given"}});
};

TEST_F(DesktopOpenerTest, HandsTheTargetAsOneArgument) {
  const auto log = scratch_.path() / "args.txt";
  scratch_.script("xdg-open",
                  "printf '%s|' \"$#\" \"$@\" \"$QO_OPENER_MARKER\" > '" + log.string() + "'");
  const std::string target = "https://example.test/a b?x=$(id)&y=`id`;z";
  ASSERT_TRUE(opener().open(target).ok());
  EXPECT_EQ(read_file(log), "1|" + target + "|given|");
}

TEST_F(DesktopOpenerTest, HandlerFailureIsAnErrorWithItsText) {
  scratch_.script("xdg-open", "exit 3");
  auto status = opener().open("ms-settings:regionformatting");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().code(), "other");
  EXPECT_NE(status.error().message().find("exit code 3"), std::string::npos);
}

// No script is written here, and the PATH names just the scratch folder, so an `xdg-open`
// installed on the machine is not found.
TEST_F(DesktopOpenerTest, MissingHandlerIsCommandNotFound) {
  auto status = opener().open("https://example.test/");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().code(), "command_not_found");
  EXPECT_EQ(status.error().message(), "command `xdg-open` not found");
}

// A time bound: runs alone, with room for a loaded machine.
class DesktopOpenerTiming : public DesktopOpenerTest {};

TEST_F(DesktopOpenerTiming, HandlerThatStaysRunningHasTakenOver) {
  // The absolute path is needed because the PATH has no system folder. Waiting for the sleep to
  // end would take 10 seconds and break the 6-second bound.
  scratch_.script("xdg-open", "exec /bin/sleep 10");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(opener().open("https://example.test/").ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
}

}  // namespace
}  // namespace qo::platform
