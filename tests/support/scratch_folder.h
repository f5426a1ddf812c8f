#pragma once

// One way to make a temporary folder for a test, and to write and read its files.

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

namespace qo::testing {

// Reads a whole file as bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& file);

// Writes `bytes` to `file` (its folders created, any old content replaced); the mode is set when
// given, else a new file gets the default one and an old file keeps its own.
void write_file(const std::filesystem::path& file, const std::string& bytes,
                std::optional<mode_t> mode = std::nullopt);

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

  // Writes `text` to `name` (folders created), with the given mode.
  std::filesystem::path write(const std::filesystem::path& name, const std::string& text,
                              mode_t mode = 0644) const;

  // An executable "#!/bin/sh" script.
  std::filesystem::path script(const std::filesystem::path& name, const std::string& body) const;

 private:
  std::filesystem::path path_;
};

}  // namespace qo::testing
