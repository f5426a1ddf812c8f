/*
 * Converts settings, mirror entries and enum names between JSON and C++ through the record and
 * enum tables declared in the header, and expands "~" in configured paths.
 */
#include "config/app_config.h"

namespace qo::config {

Result<AppConfig> parse_app_config(const json::Value& document) {
  return json::read_document<AppConfig>(document);
}

json::Value serialize_app_config(const AppConfig& config) {
  return json::write(config);
}

json::Value serialize_mirror_entry(const MirrorEntry& entry) {
  return json::write(entry);
}

Result<ToolKind> parse_tool_kind(std::string_view name) {
  // Wrapped as a JSON string, a lone name passes through the same enum reader as a settings
  // document.
  return json::read<ToolKind>(json::Value(std::string(name)));
}

Result<GatewayProtocol> parse_gateway_protocol(std::string_view name) {
  return json::read<GatewayProtocol>(json::Value(std::string(name)));
}

std::filesystem::path expand_home(std::string_view text,
                                  const std::optional<std::filesystem::path>& home) {
  if (!text.starts_with('~') || !home) return std::filesystem::path(text);
  // Separators after "~" are dropped because joining a rooted path would discard the home: "~/x"
  // and "~x" both give home/x.
  std::string_view rest = text.substr(1);
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  // Joining an empty rest leaves the profile folder with a trailing separator.
  return *home / std::filesystem::path(rest);
}

}  // namespace qo::config
