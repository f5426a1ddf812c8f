#include "support/scratch_folder.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace qo::testing {

namespace fs = std::filesystem;

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& file, const std::string& bytes, std::optional<mode_t> mode) {
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  if (mode) ::chmod(file.c_str(), *mode);
}

ScratchFolder::ScratchFolder() {
  std::string pattern = (fs::temp_directory_path() / "qo-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot make a scratch folder");
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

fs::path ScratchFolder::write(const fs::path& name, const std::string& text, mode_t mode) const {
  const auto file = path_ / name;
  write_file(file, text, mode);
  return file;
}

fs::path ScratchFolder::script(const fs::path& name, const std::string& body) const {
  return write(name, "#!/bin/sh\n" + body + "\n", 0755);
}

}  // namespace qo::testing
