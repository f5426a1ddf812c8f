#pragma once

// What the commands trying the typed gateway values read, made when a command starts and never
// changed afterwards.

#include "config/app_config.h"
#include "core/runtime.h"
#include "net/http_client.h"
#include "platform/clock.h"

namespace qo::gateway {

// The settings copy (the URL rules), the gateway's client and the clock that times its answers.
struct GatewayContext {
  Runtime& runtime;
  config::AppConfig config;
  const net::HttpClient& client;
  const platform::Clock& clock;
};

}  // namespace qo::gateway
