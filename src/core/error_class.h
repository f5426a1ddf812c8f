#pragma once

#include "core/json_record.h"

namespace qo {

// The class of one failed check of a command-line tool or of the company gateway. Optional wherever
// it is carried (a check that succeeded has none); also reported with telemetry events.
enum class ErrorClass {
  Auth,
  NotFound,
  ProtocolMismatch,
  RateLimited,
  ServerError,
  Network,
  Timeout,
  Tls,
  NotHttps,
  CommandNotFound,
  CommandFailed,
  Unknown,
};

QO_ENUM(ErrorClass, (Auth, "auth"), (NotFound, "not_found"),
        (ProtocolMismatch, "protocol_mismatch"), (RateLimited, "rate_limited"),
        (ServerError, "server_error"), (Network, "network"), (Timeout, "timeout"), (Tls, "tls"),
        (NotHttps, "not_https"), (CommandNotFound, "command_not_found"),
        (CommandFailed, "command_failed"), (Unknown, "unknown"))

}  // namespace qo
