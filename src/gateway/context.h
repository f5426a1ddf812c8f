#pragma once

// What the commands trying the typed gateway values read, made when a command starts and never
// changed afterwards.

#include "config/app_config.h"
#include "core/runtime.h"
#include "net/http_client.h"
#include "platform/clock.h"
#include "secrets/mask.h"

namespace qo::gateway {

// The settings copy (the URL rules), the gateway's client, the clock that times its answers and
// the mask of every text of an answer (what the program has learned; each request adds its own
// key).
struct GatewayContext {
  Runtime& runtime;
  config::AppConfig config;
  const net::HttpClient& client;
  const platform::Clock& clock;
  SecretMask secrets;
};

}  // namespace qo::gateway
