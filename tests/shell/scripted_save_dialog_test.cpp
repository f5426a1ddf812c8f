/*
 * Checks how a file's content becomes the answer of a save dialog: its first line without the line
 * ending, or nothing, meaning cancel, when that line is empty or the path holds no file.
 */
#include "shell/scripted_save_dialog.h"

#include <gtest/gtest.h>

namespace qo::shell {
namespace {

TEST(ScriptedSaveDialog, AnswersTheFirstLineOrCancels) {
  platform::MemoryFiles files;
  files.put("/t/path", "/home/u/report.html\r\nignored\n");
  files.put("/t/bare", "/home/u/report.html");
  files.put("/t/empty", "");
  // An empty first line cancels; the second is not tried.
  files.put("/t/blank", "\nsecond\n");
  EXPECT_EQ(scripted_save_answer(files, "/t/path"), "/home/u/report.html");
  EXPECT_EQ(scripted_save_answer(files, "/t/bare"), "/home/u/report.html");
  EXPECT_EQ(scripted_save_answer(files, "/t/empty"), std::nullopt);
  EXPECT_EQ(scripted_save_answer(files, "/t/blank"), std::nullopt);
  EXPECT_EQ(scripted_save_answer(files, "/t/missing"), std::nullopt);
  EXPECT_EQ(scripted_save_answer(files, "/t"), std::nullopt);  // a folder
}

}  // namespace
}  // namespace qo::shell
