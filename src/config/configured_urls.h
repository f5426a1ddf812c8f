#pragma once

// The passwords in the addresses the settings hold, known as secrets wherever the settings are
// read.

#include "config/app_config.h"
#include "secrets/known_secrets.h"

namespace qo::config {

// The passwords of the settings' addresses: the gateway's two base URLs, the mirrors' addresses
// and download pages, CC Switch's and the Codex app's addresses, the documents site and the
// telemetry endpoint.
void add_settings_secrets(KnownSecrets& secrets, const AppConfig& config);

}  // namespace qo::config
