/*
 * Picks the official npm and Node.js sources out of the preset text compiled into the program. The
 * preset is parsed once and shared by the lookups, which take the entry whose id is "official"
 * from its mirror lists. The npm entry has no constant to fall back on, so its url stays empty
 * without the preset, while the Node.js entry starts from constants that the preset then replaces.
 */
#include "machine/builtin_sources.h"

#include <optional>

#include "config/embedded_preset.h"

namespace qo::machine {
namespace {

// Used only if the compiled-in preset were to lack an official Node.js entry.
constexpr const char* kNodeDistUrl = "https://nodejs.org/dist/";
constexpr const char* kNodeDownloadPage = "https://nodejs.org/en/download";

// Parsed on the first call and kept until the program ends, so the returned pointer stays valid. A
// failed parse is kept too: later calls get null without trying again.
const config::AppConfig* embedded_config() {
  static const std::optional<config::AppConfig> parsed = []() -> std::optional<config::AppConfig> {
    auto document = json::parse(config::embedded_preset_text());
    if (!document.ok()) return std::nullopt;
    auto cfg = config::parse_app_config(*document);
    if (!cfg.ok()) return std::nullopt;
    return std::move(cfg).value();
  }();
  return parsed ? &*parsed : nullptr;
}

std::optional<config::MirrorEntry> official_entry(const std::vector<config::MirrorEntry>& list) {
  for (const auto& entry : list)
    if (entry.id == "official") return entry;
  return std::nullopt;
}

}  // namespace

config::MirrorEntry builtin_npm_registry() {
  config::MirrorEntry entry{"official", "", ""};
  if (const auto* cfg = embedded_config()) {
    if (auto official = official_entry(cfg->mirrors.npmRegistries)) entry.url = official->url;
  }
  return entry;
}

config::MirrorEntry builtin_node_dist() {
  config::MirrorEntry entry{"official", kNodeDistUrl, kNodeDownloadPage};
  if (const auto* cfg = embedded_config()) {
    if (auto official = official_entry(cfg->mirrors.nodeDist)) {
      entry.url = official->url;
      // An entry that names no page keeps the constant one.
      if (!official->downloadPage.empty()) entry.downloadPage = official->downloadPage;
    }
  }
  return entry;
}

std::string official_node_download_page() {
  return builtin_node_dist().downloadPage;
}

}  // namespace qo::machine
