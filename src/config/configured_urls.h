#pragma once

// The addresses the settings hold, and the passwords in them: the page gets every address with
// its password masked; what it sends back has the password filled in again before it is used.

#include <string>
#include <string_view>
#include <vector>

#include "config/app_config.h"
#include "core/known_secrets.h"

namespace qo::config {

// Every address of the settings: the gateway's two base URLs, the mirrors' addresses and download
// pages, CC Switch's and the Codex app's addresses, the documents site and the telemetry endpoint.
std::vector<std::string> configured_urls(const AppConfig& config);

// The settings as the page gets them: each address with a password shows "[REDACTED]" in place of
// its user information.
AppConfig shown_app_config(AppConfig config);

// A text from the page with each masked address of the settings given its password again (see
// `fill_url_passwords`).
std::string fill_configured_passwords(const AppConfig& config, std::string_view text);

// The passwords of the settings' addresses.
void add_settings_secrets(KnownSecrets& secrets, const AppConfig& config);

}  // namespace qo::config
