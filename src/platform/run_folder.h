#pragma once

#include <filesystem>
#include <memory>

#include "core/result.h"

namespace qo::platform {

// A folder of this run alone: made in the temporary folder under a name nobody can foresee, open
// to this user only, and removed with everything in it when the object goes. A process that is
// killed leaves it behind.
class RunFolder {
 public:
  // The new folder, or why none could be made.
  static Result<std::unique_ptr<RunFolder>> make();
  ~RunFolder();
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit RunFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace qo::platform
