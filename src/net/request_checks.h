#pragma once

// What a request must be before it reaches the transfer layer: a method and header names that are
// tokens, header values that cannot write further headers, and a URL of a scheme the client takes.

#include <optional>
#include <string>
#include <variant>

#include "net/http_client.h"
#include "net/http_error.h"

namespace qo::net {

// Why the request's method or headers cannot be sent, if they cannot.
std::optional<HttpFailure> check_request(const HttpRequest& request);

struct RequestTarget {
  std::string scheme;
  std::string origin;  // scheme://host:port, to find a pooled handle that may hold a connection
};

// The request URL's scheme and origin, or why the URL cannot be sent by a client taking `schemes`.
std::variant<RequestTarget, HttpFailure> check_target(const std::string& url, Schemes schemes);

}  // namespace qo::net
