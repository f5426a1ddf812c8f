#pragma once

// Whether a value a reader found under a credential's name names a file or a folder of the
// machine: such a value is masked where it stands but never learned (secrets/distinctive.h).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "secrets/distinctive.h"

namespace qo::machine {

// The machine's paths as its files show them: a value, blanks around it aside, that is an absolute
// path ("/…", "\…", "C:\…", "C:/…") or one in the home ("~", "~/…") of a file or folder that is
// there, links followed, or of one in a folder that is there below the top (a file since
// removed). Any other value names none: a relative one would be read against whatever folder the
// program happens to run in.
class PathsOnMachine final : public ExistingPaths {
 public:
  PathsOnMachine(const platform::Files& files, std::optional<std::filesystem::path> home)
      : files_(files), home_(std::move(home)) {}

  bool holds(std::string_view value) const override;

 private:
  const platform::Files& files_;
  std::optional<std::filesystem::path> home_;
};

// The values but those `paths` holds, in their order.
std::vector<std::string> without_existing_paths(std::vector<std::string> values,
                                                const ExistingPaths& paths);

}  // namespace qo::machine
