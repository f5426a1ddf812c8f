/*
 * Pins the exact texts an AppError gives: its JSON form, its message and code, and its debug form.
 * Errors are built through the named factory functions and compared as whole strings, so a change
 * in wording, member order or number format fails here.
 */
#include "core/app_error.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

struct ErrorCase {
  AppError error;
  std::string json;
};

TEST(AppErrorTest, JsonFormOfEveryVariant) {
  // Values in params are strings even where the factory took a number: a timeout of 20000 becomes
  // "20000". An absent exit code reads None in the message and leaves code out of params, while -3
  // gives Some(-3) and "code":"-3". A detail in the message need not be in params: the two hashes
  // of a mismatch are not.
  const std::vector<ErrorCase> cases = {
      {AppError::config("bad"),
       R"({"code":"config","message":"configuration error: bad","params":{}})"},
      {AppError::io_message("disk full"),
       R"({"code":"io","message":"io error: disk full","params":{}})"},
      {AppError::command_not_found("node"),
       R"({"code":"command_not_found","message":"command `node` not found","params":{"program":"node"}})"},
      {AppError::command_failed("npm", std::nullopt, "boom"),
       R"({"code":"command_failed","message":"command `npm` failed with exit code None: boom","params":{"program":"npm"}})"},
      {AppError::command_failed("npm", -3, "x"),
       R"({"code":"command_failed","message":"command `npm` failed with exit code Some(-3): x","params":{"code":"-3","program":"npm"}})"},
      {AppError::command_timeout("npm", 20000),
       R"({"code":"command_timeout","message":"command `npm` timed out after 20000 ms","params":{"program":"npm","timeoutMs":"20000"}})"},
      {AppError::network("timeout"),
       R"({"code":"network","message":"network error: timeout","params":{}})"},
      {AppError::http(404, "https://x/y"),
       R"({"code":"http","message":"http 404 from https://x/y","params":{"status":"404","url":"https://x/y"}})"},
      {AppError::hash_mismatch("aa", "bb"),
       R"({"code":"hash_mismatch","message":"hash mismatch: expected aa, got bb","params":{}})"},
      {AppError::invalid_input("no"),
       R"({"code":"invalid_input","message":"invalid input: no","params":{}})"},
      {AppError::unsupported("arm"),
       R"({"code":"unsupported","message":"not supported on this platform: arm","params":{"reason":"arm"}})"},
      {AppError::job_not_found("j1"),
       R"({"code":"job_not_found","message":"job j1 not found","params":{}})"},
      {AppError::serde("eof"),
       R"({"code":"serde","message":"serialization error: eof","params":{}})"},
      {AppError::other("job registry poisoned"),
       R"({"code":"other","message":"job registry poisoned","params":{}})"},
  };
  for (const auto& c : cases) {
    // The debug form is printed on failure to tell which row went wrong.
    EXPECT_EQ(c.error.to_json().dump(), c.json) << c.error.debug();
  }
}

TEST(AppErrorTest, IoFromSystemCodeCarriesOsText) {
  // The expected words are the system's own text for ENOENT on POSIX platforms, and the 2 in
  // brackets is the raw error number.
  AppError e = AppError::io(std::error_code(ENOENT, std::system_category()));
  EXPECT_EQ(e.message(), "io error: No such file or directory (os error 2)");
  EXPECT_EQ(e.code(), "io");
}

TEST(AppErrorTest, DebugFormNamesFields) {
  // The debug form quotes strings, wraps a present exit code as Some(1) and shows the stderr tail
  // as a field of its own, which the JSON params do not have.
  EXPECT_EQ(AppError::command_failed("npm", 1, "t").debug(),
            R"(CommandFailed { program: "npm", code: Some(1), stderr_tail: "t" })");
  EXPECT_EQ(AppError::http(500, "u").debug(), R"(Http { status: 500, url: "u" })");
}

}  // namespace
}  // namespace qo
