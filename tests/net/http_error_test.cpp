/*
 * Pins the short texts that an HTTP failure turns into. HttpFailure::from_curl or
 * HttpFailure::builder makes the failure, and describe_http_error answers with a kind word, then a
 * colon and a cause when there is one to show. The table test also sends each failure through
 * network_error_from_http, which must give a Network error whose word comes from a smaller set.
 */
#include "net/http_error.h"

#include <curl/curl.h>

#include <string>

#include <gtest/gtest.h>

namespace qo::net {
namespace {

// The two words part where the network error has none of its own: "redirect" and "status" both
// become "unknown" there.
struct KindCase {
  CURLcode code;
  // Decides between two words for one code: CURLE_RECV_ERROR is "request" while this is false and
  // "body" once it is true. A timeout keeps its word either way.
  bool after_head;
  const char* describe_word;
  const char* network_word;
  // Rows that leave this out get No. CURLE_UNSUPPORTED_PROTOCOL reads as "request" then, and as
  // "redirect" with Yes.
  RedirectRefused redirect = RedirectRefused::No;
};

TEST(HttpErrorTest, KindWordsFollowTheTransferError) {
  const KindCase cases[] = {
      {CURLE_OPERATION_TIMEDOUT, false, "timeout", "timeout"},
      {CURLE_OPERATION_TIMEDOUT, true, "timeout", "timeout"},
      {CURLE_COULDNT_CONNECT, false, "connect", "connect"},
      {CURLE_COULDNT_RESOLVE_HOST, false, "connect", "connect"},
      {CURLE_PEER_FAILED_VERIFICATION, false, "connect", "connect"},
      {CURLE_SSL_CONNECT_ERROR, false, "connect", "connect"},
      {CURLE_SSL_CONNECT_ERROR, true, "body", "body"},
      {CURLE_RECV_ERROR, false, "request", "request"},
      {CURLE_GOT_NOTHING, false, "request", "request"},
      {CURLE_RECV_ERROR, true, "body", "body"},
      {CURLE_PARTIAL_FILE, true, "body", "body"},
      {CURLE_BAD_CONTENT_ENCODING, true, "body", "body"},
      {CURLE_TOO_MANY_REDIRECTS, false, "redirect", "unknown"},
      // A redirect the client would not follow, and an answer that is no HTTP (HTTP/0.9).
      {CURLE_UNSUPPORTED_PROTOCOL, false, "redirect", "unknown", RedirectRefused::Yes},
      {CURLE_UNSUPPORTED_PROTOCOL, false, "request", "request"},
      // An answer with a header line too large to take in.
      {CURLE_OUT_OF_MEMORY, false, "request", "request"},
      {CURLE_HTTP_RETURNED_ERROR, false, "status", "unknown"},
      {CURLE_URL_MALFORMAT, false, "unknown", "unknown"},
      {CURLE_SSL_CACERT_BADFILE, false, "unknown", "unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(curl_easy_strerror(c.code));
    // The cause list is empty, so the description is the bare kind word and can be compared whole.
    HttpFailure failure = HttpFailure::from_curl(c.code, {}, c.after_head, c.redirect);
    EXPECT_EQ(failure.curl_code, c.code);
    EXPECT_EQ(describe_http_error(failure), c.describe_word);
    AppError error = network_error_from_http(failure);
    EXPECT_EQ(error.kind(), AppError::Kind::Network);
    EXPECT_EQ(error.message(), std::string("network error: ") + c.network_word);
  }
}

TEST(HttpErrorTest, DescribeUsesTheInnermostCauseRedactedAndCut) {
  // Causes run from the outermost to the innermost, so the last one is shown.
  auto connect = [](std::vector<std::string> causes) {
    return describe_http_error(HttpFailure::from_curl(CURLE_COULDNT_CONNECT, std::move(causes)));
  };
  EXPECT_EQ(connect({"Failed to connect", "Connection refused (os error 111)"}),
            "connect: Connection refused (os error 111)");

  // The limit is 120 characters: a cause of exactly 120 stays whole, and one of 121 loses its last
  // character to the ellipsis.
  std::string exact(120, 'a');
  EXPECT_EQ(connect({exact}), "connect: " + exact);
  EXPECT_EQ(connect({exact + "b"}), "connect: " + exact + "\u2026");

  // Characters, not bytes: a two-byte character is never split.
  std::string wide;
  // 121 characters make 242 bytes; the 240 kept below are the first 120 characters.
  for (int i = 0; i < 121; ++i) wide += "\u00e9";
  EXPECT_EQ(connect({wide}), "connect: " + wide.substr(0, 240) + "\u2026");

  EXPECT_EQ(describe_http_error(HttpFailure::builder("Authorization: Bearer abcdefghijklmnop")),
            "unknown: Authorization: [REDACTED]");
}

TEST(HttpErrorTest, EmptyOrMissingCauseLeavesTheKindWordAlone) {
  EXPECT_EQ(describe_http_error(HttpFailure::from_curl(CURLE_OPERATION_TIMEDOUT, {""})), "timeout");
  // An empty innermost cause does not fall back to "outer".
  EXPECT_EQ(describe_http_error(HttpFailure::from_curl(CURLE_OPERATION_TIMEDOUT, {"outer", ""})),
            "timeout");
  EXPECT_EQ(describe_http_error(HttpFailure::from_curl(CURLE_OPERATION_TIMEDOUT, {})), "timeout");
}

}  // namespace
}  // namespace qo::net
