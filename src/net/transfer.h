#pragma once

#include <curl/curl.h>

#include <array>
#include <atomic>
#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.h"

namespace qo::net {

// One request on its handle: reads the heads as they arrive, hands the final head and the body to
// the request's callbacks, and watches the read time-out and the caller's cancel.
struct Transfer {
  using Clock = std::chrono::steady_clock;

  const HttpRequest& request;
  CURL* handle;
  std::array<char, CURL_ERROR_SIZE> error_buffer{};

  // The longest wait for more of the answer once the request is under way; zero: no limit.
  std::chrono::milliseconds read_timeout{0};
  // When the request was sent or the last byte of the answer arrived; unset while connecting.
  std::optional<Clock::time_point> last_data;
  bool read_timed_out = false;

  // The head being read; several arrive when redirects are followed or 1xx answers come first.
  long pending_status = 0;
  HttpHeaders pending_headers;
  bool pending_has_location = false;
  // The final answer's head is complete; later header lines are trailers.
  bool head_final = false;
  bool head_delivered = false;
  bool stopped = false;
  std::exception_ptr callback_error;
  HttpResponse response;
  // The answer's body has no declared length, so it ends where the server closes the connection:
  // over TLS a whole body ends with the server's close notice, a cut one without it.
  bool ends_at_close = false;
  std::atomic<bool> close_notice{false};

  void watch_end_of_body(long status);
  void fill_head();
  // Hands the head to the caller once; false when the caller stops the transfer.
  bool deliver_head();
  void on_header_line(std::string_view line);

  static size_t header_callback(char* data, size_t size, size_t count, void* self);
  static size_t write_callback(char* data, size_t size, size_t count, void* self);
  // Asked by the transfer layer whenever it looks at the transfer, at least once a second (and
  // once a loop tick): ends it when its caller no longer wants it, or when no byte of the answer
  // came for the read time-out. The wait counts from the request being sent: connecting has a
  // time-out of its own.
  static int progress_callback(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

  // Why the transfer ended with `rc`, the transfer layer's words first.
  std::vector<std::string> causes(CURLcode rc) const;
};

}  // namespace qo::net
