#pragma once

// What a request must be before it reaches the transfer layer: a method and header names that are
// tokens, header values that cannot write further headers, and a URL of a scheme the client takes.
// The URL is read by the program's one URL reader ("net/web_url.h") and handed on as it writes it
// back, so every request goes where that reader says: the user information ends at the last "@"
// before the host, and a password holding "@" reaches the host whole.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "net/http_client.h"
#include "net/http_error.h"

namespace qo::net {

// Why the request's method or headers cannot be sent, if they cannot.
std::optional<HttpFailure> check_request(const HttpRequest& request);

struct RequestTarget {
  std::string url;  // the address as the URL reader writes it back: what the transfer layer takes
  std::string scheme;
  std::string origin;  // scheme://host:port, to find a pooled handle that may hold a connection
};

// The request URL as the URL reader reads it, or why the URL cannot be sent by a client taking
// `schemes`: the reader's own text for an address it refuses.
std::variant<RequestTarget, HttpFailure> check_target(std::string_view url, Schemes schemes);

}  // namespace qo::net
