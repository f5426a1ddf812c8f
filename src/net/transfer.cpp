/*
 * Follows one curl transfer through its callbacks. Header lines gather in the pending fields until
 * a blank line shows whether that head is the final one, and only then move to response. The first
 * body bytes trigger deliver_head, so an answer without any needs a separate deliver_head call.
 * The write and progress callbacks end a transfer by their return value and leave the reason in
 * stopped, read_timed_out or callback_error.
 */
#include "net/transfer.h"

#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "core/text.h"
#include "net/tls_close_notice.h"

namespace qo::net {

namespace {

using namespace std::chrono_literals;

std::string_view trim(std::string_view s) {
  return text::trim_of(s, text::kAsciiSpace);
}

// 300 and 304 are left out, so on_header_line takes such a head as the final answer.
bool is_followed_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

// Reads response.headers, so the final head must be moved there first. It gives up as soon as
// something other than the closing connection settles the body's end: no body at all, a length, or
// a transfer coding such as chunked.
void Transfer::watch_end_of_body(long status) {
  if (request.method == "HEAD" || status == 204 || status == 304) return;
  for (const auto& [name, value] : response.headers) {
    if (iequals_ascii(name, "content-length")) return;
    if (iequals_ascii(name, "transfer-encoding") && !iequals_ascii(trim(value), "identity")) {
      return;
    }
  }
  curl_tlssessioninfo* tls = nullptr;
  if (curl_easy_getinfo(handle, CURLINFO_TLS_SSL_PTR, &tls) != CURLE_OK || tls == nullptr ||
      tls->backend != CURLSSLBACKEND_OPENSSL) {
    return;  // plain HTTP: the closed connection is all there is to go by
  }
  ends_at_close = watch_close_notice(tls->internals, close_notice);
}

void Transfer::fill_head() {
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  response.status = static_cast<uint16_t>(status);
  char* url = nullptr;
  if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url) {
    response.final_url = url;
  }
  curl_off_t length = -1;
  if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
      length >= 0) {
    response.content_length = static_cast<uint64_t>(length);
  }
}

bool Transfer::deliver_head() {
  if (head_delivered) return !stopped;
  // Set before the callback runs, so an on_head that throws is not called again.
  head_delivered = true;
  fill_head();
  if (request.on_head && request.on_head(response) == Flow::Stop) stopped = true;
  return !stopped;
}

void Transfer::on_header_line(std::string_view line) {
  if (line.starts_with("HTTP/")) {
    pending_headers.clear();
    pending_has_location = false;
    pending_status = 0;
    auto space = line.find(' ');
    if (space != std::string_view::npos) {
      // For "HTTP/1.1 200 OK" the space is at 8, and the four characters from 9, "200 ", trim to
      // "200".
      auto code = trim(line.substr(space + 1, 4));
      pending_status = std::strtol(std::string(code).c_str(), nullptr, 10);
    }
    head_final = false;
    return;
  }
  if (head_final) return;
  if (trim(line).empty()) {
    // A status code that could not be read is 0 and counts as interim too.
    bool interim = pending_status < 200;
    bool redirected = request.redirects == Redirects::Follow &&
                      is_followed_redirect(pending_status) && pending_has_location;
    if (!interim && !redirected) {
      head_final = true;
      response.headers = std::move(pending_headers);
      pending_headers.clear();
      watch_end_of_body(pending_status);
    }
    return;
  }
  // A folded line continues the previous value: "a" followed by a line "  b" becomes "a b". The
  // blank-line test above guarantees that front() has a character to read.
  if ((line.front() == ' ' || line.front() == '\t') && !pending_headers.empty()) {
    pending_headers.back().second += " ";
    pending_headers.back().second += trim(line);
    return;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return;
  std::string name(trim(line.substr(0, colon)));
  if (iequals_ascii(name, "location")) pending_has_location = true;
  pending_headers.emplace_back(std::move(name), std::string(trim(line.substr(colon + 1))));
}

size_t Transfer::header_callback(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<Transfer*>(self);
  t->last_data = Clock::now();
  t->on_header_line(std::string_view(data, size * count));
  return size * count;
}

size_t Transfer::write_callback(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<Transfer*>(self);
  size_t bytes = size * count;
  t->last_data = Clock::now();
  // An exception must not unwind through the C library, so it is kept in callback_error. Returning
  // fewer bytes than were given makes curl abort the transfer.
  try {
    if (!t->deliver_head()) return 0;
    if (t->request.on_chunk) {
      if (t->request.on_chunk(std::string_view(data, bytes)) == Flow::Stop) {
        t->stopped = true;
        return 0;
      }
    } else {
      t->response.body.append(data, bytes);
    }
    return bytes;
  } catch (...) {
    t->callback_error = std::current_exception();
    return 0;
  }
}

int Transfer::progress_callback(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(self);
  try {
    if (t->request.cancelled && t->request.cancelled()) {
      t->stopped = true;
      return 1;
    }
  } catch (...) {
    t->callback_error = std::current_exception();
    return 1;
  }
  if (t->read_timeout <= 0ms) return 0;
  const auto now = Clock::now();
  // The wait starts at the first call that finds connection set-up finished, not at the exact
  // moment of sending.
  if (!t->last_data) {
    curl_off_t sent_at = 0;
    if (curl_easy_getinfo(t->handle, CURLINFO_PRETRANSFER_TIME_T, &sent_at) == CURLE_OK &&
        sent_at > 0) {
      t->last_data = now;
    }
    return 0;
  }
  // With a limit of 30 s and the last byte at 10 s, a call at 39 s lets the transfer go on and one
  // at 40 s ends it.
  if (now - *t->last_data < t->read_timeout) return 0;
  t->read_timed_out = true;
  return 1;
}

std::vector<std::string> Transfer::causes(CURLcode rc) const {
  std::vector<std::string> chain;
  std::string message(error_buffer.data());
  chain.push_back(message.empty() ? std::string(curl_easy_strerror(rc)) : message);
  // The transfer layer keeps each header line of an answer within a bound and, past it, says no
  // more than "out of memory": the answer's head was too large.
  if (rc == CURLE_OUT_OF_MEMORY && message.empty() && !head_final) {
    chain.emplace_back("the answer's header is too large");
  }
  // The operating system's own reason for a refused or unreachable connection.
  long os_errno = 0;
  // Added last because HttpFailure::innermost_cause takes the last entry, which makes this the
  // reason shown.
  if (rc == CURLE_COULDNT_CONNECT &&
      curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &os_errno) == CURLE_OK && os_errno != 0) {
    chain.push_back(fmt::format(
        "{} (os error {})", std::system_category().message(static_cast<int>(os_errno)), os_errno));
  }
  return chain;
}

}  // namespace qo::net
