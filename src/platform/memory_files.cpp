#include <system_error>
#include <utility>

#include "core/app_error.h"
#include "platform/files.h"

namespace qo::platform {
namespace fs = std::filesystem;

namespace {

AppError code_error(std::errc error) {
  return AppError::io(std::make_error_code(error));
}

}  // namespace

// Collects the bytes and puts them in place on commit.
class MemoryAtomicWriter final : public AtomicWriter {
 public:
  MemoryAtomicWriter(MemoryFiles& files, fs::path target)
      : files_(files), target_(std::move(target)) {}

  Status append(std::string_view chunk) override {
    if (done_) return AppError::io_message("the file was already committed or abandoned");
    bytes_.append(chunk);
    return {};
  }
  Status commit() override {
    if (done_) return AppError::io_message("the file was already committed or abandoned");
    done_ = true;
    std::lock_guard lock(files_.mutex_);
    files_.put_locked(target_, std::move(bytes_));
    return {};
  }
  void abandon() override { done_ = true; }

 private:
  MemoryFiles& files_;
  fs::path target_;
  std::string bytes_;
  bool done_ = false;
};

void MemoryFiles::put_locked(const fs::path& file, std::string bytes) {
  const auto now = std::chrono::system_clock::now();
  for (fs::path folder = file.parent_path(); !folder.empty() && folder != folder.parent_path();
       folder = folder.parent_path()) {
    nodes_.try_emplace(folder, Node{FileKind::Folder, {}, now});
  }
  nodes_[file] = Node{FileKind::File, std::move(bytes), now};
}

void MemoryFiles::put(const fs::path& file, std::string bytes) {
  std::lock_guard lock(mutex_);
  put_locked(file, std::move(bytes));
}

void MemoryFiles::fail(const fs::path& path, std::errc error) {
  std::lock_guard lock(mutex_);
  failures_[path] = error;
}

std::optional<std::string> MemoryFiles::content(const fs::path& file) const {
  std::lock_guard lock(mutex_);
  const auto found = nodes_.find(file);
  if (found == nodes_.end() || found->second.kind != FileKind::File) return std::nullopt;
  return found->second.bytes;
}

Result<std::string> MemoryFiles::read_file(const fs::path& file) const {
  std::lock_guard lock(mutex_);
  if (auto failure = failures_.find(file); failure != failures_.end()) {
    return code_error(failure->second);
  }
  const auto found = nodes_.find(file);
  if (found == nodes_.end()) return code_error(std::errc::no_such_file_or_directory);
  if (found->second.kind == FileKind::Folder) return code_error(std::errc::is_a_directory);
  return found->second.bytes;
}

Status MemoryFiles::write_file_atomically(const fs::path& file, std::string_view bytes, FileMode) {
  std::lock_guard lock(mutex_);
  if (auto failure = failures_.find(file); failure != failures_.end()) {
    return code_error(failure->second);
  }
  put_locked(file, std::string(bytes));
  return {};
}

Result<std::unique_ptr<AtomicWriter>> MemoryFiles::atomic_writer(const fs::path& file, FileMode) {
  std::lock_guard lock(mutex_);
  if (auto failure = failures_.find(file); failure != failures_.end()) {
    return code_error(failure->second);
  }
  return std::unique_ptr<AtomicWriter>(std::make_unique<MemoryAtomicWriter>(*this, file));
}

Result<std::optional<FileInfo>> MemoryFiles::stat(const fs::path& path) const {
  std::lock_guard lock(mutex_);
  const auto found = nodes_.find(path);
  if (found == nodes_.end()) return std::optional<FileInfo>();
  const Node& node = found->second;
  return std::optional<FileInfo>(FileInfo{node.kind, node.bytes.size(), node.modified});
}

Result<std::vector<FolderEntry>> MemoryFiles::list_folder(const fs::path& folder) const {
  std::lock_guard lock(mutex_);
  const auto found = nodes_.find(folder);
  if (found == nodes_.end()) return code_error(std::errc::no_such_file_or_directory);
  if (found->second.kind != FileKind::Folder) return code_error(std::errc::not_a_directory);
  std::vector<FolderEntry> entries;
  for (const auto& [path, node] : nodes_) {
    if (path.parent_path() == folder && path != folder) {
      entries.push_back({path.filename().string(), node.kind});
    }
  }
  return entries;
}

}  // namespace qo::platform
