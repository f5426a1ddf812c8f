#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace qo::platform {

// A folder held open, so that a file written in it lands in the very folder that was looked at,
// whatever later happens to the path that named it (a folder renamed, a link swapped).
class OpenedFolder {
 public:
  // Opens the folder that `folder` names, links in it followed. `Io` when it does not exist or is
  // not a folder; nothing is created.
  static Result<OpenedFolder> open(const std::filesystem::path& folder);

  OpenedFolder(OpenedFolder&& other) noexcept;
  OpenedFolder& operator=(OpenedFolder&& other) noexcept;
  OpenedFolder(const OpenedFolder&) = delete;
  OpenedFolder& operator=(const OpenedFolder&) = delete;
  ~OpenedFolder();

  // Where the opened folder now is, as the system spells it (links resolved).
  Result<std::filesystem::path> real_path() const;

  // Writes `bytes` as the whole content of the file `name` in this folder, replacing it as one
  // step (see `replace_file_in_folder`): an existing file keeps its mode, a new one gets the user's
  // default mode. Where that cannot be done (a folder this user may not make files in, a file of
  // another owner or group that only the administrator could give the new content) the file is
  // written in place instead: created when missing, truncated when present, nothing else made in
  // the folder. A final link is never followed, and a name that is a link or anything but a
  // regular file is refused (`Io`) and left as it is. The temporary files that killed writes of
  // files of the same kind (the same extension) left in the folder are removed first.
  Status write_file(const std::string& name, std::string_view bytes) const;

 private:
  explicit OpenedFolder(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace qo::platform
