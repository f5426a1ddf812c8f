#include "config/configured_urls.h"

#include "core/url_password.h"

namespace qo::config {
namespace {

// Calls `visit` with each address field of the settings.
template <class Config, class Visit>
void for_each_url(Config& config, Visit&& visit) {
  visit(config.gateway.baseUrl);
  visit(config.gateway.claudeCode.baseUrl);
  for (auto* list : {&config.mirrors.npmRegistries, &config.mirrors.nodeDist}) {
    for (auto& entry : *list) {
      visit(entry.url);
      visit(entry.downloadPage);
    }
  }
  visit(config.ccSwitch.releasesApi);
  visit(config.ccSwitch.downloadPage);
  visit(config.ccSwitch.intranetMirror);
  visit(config.codexApp.windowsMsixX64);
  visit(config.codexApp.windowsMsixArm64);
  visit(config.codexApp.macosDmg);
  visit(config.codexApp.downloadPage);
  visit(config.docs.baseUrl);
  visit(config.telemetry.endpoint);
}

}  // namespace

std::vector<std::string> configured_urls(const AppConfig& config) {
  std::vector<std::string> urls;
  for_each_url(config, [&urls](const std::string& url) {
    if (!url.empty()) urls.push_back(url);
  });
  return urls;
}

AppConfig shown_app_config(AppConfig config) {
  for_each_url(config, [](std::string& url) { url = mask_url_password(url); });
  return config;
}

std::string fill_configured_passwords(const AppConfig& config, std::string_view text) {
  return fill_url_passwords(text, configured_urls(config));
}

void add_settings_secrets(KnownSecrets& secrets, const AppConfig& config) {
  for_each_url(config, [&secrets](const std::string& url) {
    for (const std::string& password : url_password_forms(url)) secrets.add_password(password);
  });
}

}  // namespace qo::config
