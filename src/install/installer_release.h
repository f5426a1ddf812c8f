#pragma once

// What the page downloads for an item installed from a file: which file, from where, with which
// digest when one is known.

#include <optional>
#include <string>

#include "core/install_target.h"
#include "core/json_record.h"

namespace qo::install {

struct InstallerRelease {
  InstallTarget target = InstallTarget::Node;
  std::string version;
  // The file name the download is saved under.
  std::string assetName;
  std::string downloadUrl;
  // 64 lower-case hexadecimal digits; absent when unknown.
  std::optional<std::string> sha256;
  // The mirror's id, "intranet", "github" or "static".
  std::string source;
  bool requiresAdmin = false;
};
QO_RECORD(InstallerRelease, target, version, assetName, downloadUrl, sha256, source, requiresAdmin)

}  // namespace qo::install
