#pragma once

#include <string>
#include <vector>

#include "core/app_error.h"
#include "secrets/mask.h"

namespace qo::net {

// What part of an exchange went wrong, in the terms the rest of the program reports.
enum class HttpErrorKind {
  Builder,   // the client or the request could not be built (bad URL, scheme, header, CA file)
  Request,   // sending the request or reading the answer's head failed (an answer that is no HTTP)
  Redirect,  // too many redirects, or a redirect to a scheme the client refuses
  Status,    // the server answered with an error status the caller chose to treat as failure
  Body,      // reading the body failed after the head had arrived
  Decode,    // the body could not be decoded
  Upgrade,   // a protocol upgrade failed
};

// Whether a transfer ended at a redirect's target it would not follow.
enum class RedirectRefused { No, Yes };

// A transfer that did not produce an answer (or whose body broke off). It keeps what the transfer
// layer said: its own error code, whether it was a time-out or a failed connection, and its chain
// of causes, outermost first, so the reason can be shown in a probe line or a log record.
struct HttpFailure {
  HttpErrorKind kind = HttpErrorKind::Request;
  bool timeout = false;
  bool connect = false;
  int curl_code = 0;  // the transfer layer's error code; 0 when the failure did not come from it
  std::vector<std::string> causes;

  // A failure of the transfer layer, sorted into kind, time-out and connect by its error code.
  // `after_head` says the answer's head had already arrived, which makes any transfer error a body
  // error; `redirect` tells a refused scheme of a redirect's target from an answer that is no
  // HTTP.
  static HttpFailure from_curl(int curl_code, std::vector<std::string> causes,
                               bool after_head = false,
                               RedirectRefused redirect = RedirectRefused::No);
  // The client or a request could not be built.
  static HttpFailure builder(std::string cause);

  // True when a redirect led to an address of a scheme the client does not follow.
  bool redirect_refused() const;

  // The text of the last cause in the chain; empty when there is no cause.
  std::string innermost_cause() const;
};

// "<kind>: <innermost cause>" (the cause masked by `mask`, the patterns when no other is given, and
// then cut to 120 characters plus "…": a secret is masked whole before the cut), or the kind word
// alone when there is no cause text. Kind words: timeout, connect, request, redirect, status, body,
// unknown.
std::string describe_http_error(const HttpFailure& failure, const SecretMask& mask = {});

// The failure as `AppError::Network` holding one kind word: timeout, connect (a failed TLS
// handshake or certificate check among them), request, body or unknown (redirect and status
// failures too). The whole description is logged at warn level.
AppError network_error_from_http(const HttpFailure& failure);

}  // namespace qo::net
