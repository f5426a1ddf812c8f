/*
 * Walks the address fields of the settings and hands each one to the secret store, which takes the
 * password from it.
 */
#include "config/configured_urls.h"

namespace qo::config {
namespace {

// Calls `visit` with each address field of the settings.
template <class Visit>
void for_each_url(const AppConfig& config, Visit&& visit) {
  // The fields are listed by hand, so an address added to AppConfig is covered only once it is
  // visited here.
  visit(config.gateway.baseUrl);
  visit(config.gateway.claudeCode.baseUrl);
  // Pointers let one loop serve both lists without copying them.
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

void add_settings_secrets(KnownSecrets& secrets, const AppConfig& config) {
  for_each_url(config, [&secrets](const std::string& url) { secrets.add_url_password(url); });
}

}  // namespace qo::config
