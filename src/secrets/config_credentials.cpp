/*
 * Runs a ConfigScanner over the whole text and returns its findings, the values alone, or the work
 * it took.
 */
#include "secrets/config_credentials.h"

#include "secrets/config_scanner.h"

namespace qo {

ConfigCredentials read_config_credentials(std::string_view toml_text) {
  return config_reading::ConfigScanner(toml_text).scan();
}

std::vector<std::string> config_credential_values(std::string_view toml_text) {
  return read_config_credentials(toml_text).values;
}

std::size_t config_credentials_looks(std::string_view toml_text) {
  config_reading::ConfigScanner scanner(toml_text);
  // The scan is run for its count alone; its findings are dropped.
  scanner.scan();
  return scanner.looks();
}

}  // namespace qo
